// SPDX-License-Identifier: MIT
// ports and emulate: the commands that need no library.
#include <signal.h>

#include <ostream>

#include "tools/cardkit/library/emulation.h"
#include "tools/cardkit/library/locations.h"
#include "tools/rfcard/cli/argument_values.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/cli/help.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/command_table.h"
#include "tools/rfcard/commands/commands.h"
#include "tools/rfcard/system/emulator_steps.h"
#include "tools/rfcard/system/port_report.h"

namespace rfcard {

std::optional<std::string> EmulateArguments(const Arguments& arguments, CommandLine* line) {
    if (auto error = WrongCount(line->CommandName(), arguments.size(), 0, 1)) {
        return error;
    }
    if (!arguments.empty()) {
        const std::string& target = arguments[0];
        if (target != "serial" && target != "usb" && target != "comdev") {
            return "emulate takes serial, usb or comdev (got " + Quoted(target) + ")";
        }
        line->emulateTarget = target;
    }
    return std::nullopt;
}

std::optional<std::string> HelpArguments(const Arguments& arguments, CommandLine* line) {
    if (auto error = WrongCount(line->CommandName(), arguments.size(), 0, 1)) {
        return error;
    }
    if (!arguments.empty()) {
        line->helpTopic = FindCommand(CommandTable(), arguments[0]);
        if (line->helpTopic == nullptr) {
            return "no command " + Quoted(arguments[0]) + " (see rfcard --help)";
        }
    }
    return std::nullopt;
}

int RunHelp(CommandEnv& env) {
    const CommandRow* topic = env.line.helpTopic;
    env.run.out << (topic != nullptr ? CommandHelp(*topic) : ToolHelp(CommandTable()));
    return kExitOk;
}

int RunPorts(CommandEnv& env) {
    const auto ports = ResolvePorts(1, kHighestEncoderPort, SystemPortSources());
    JsonObject list;
    for (const PortResolution& port : ports) {
        const std::string name = "COM" + std::to_string(port.number);
        std::string line = name + (port.number < 10 ? "  " : " ") + "-> ";
        line += port.path ? *port.path : "(unresolvable: mapping is not an absolute path)";
        line += "  [" + port.source + (port.path && !port.exists ? "; not present" : "") + "]";
        env.output.Line(line);
        JsonObject entry;
        if (port.path) {
            entry.Add("path", *port.path);
        } else {
            entry.AddNull("path");
        }
        entry.Add("source", port.source);
        entry.Add("present", port.exists);
        list.Add(name, entry);
    }
    env.output.Line("(nothing was opened or sent; the pendrel encoder is found on USB)");
    env.output.Fields().Add("ports", list);
    return kExitOk;
}

int RunEmulate(CommandEnv& env) {
    const CommandLine& line = env.line;
    std::string target = line.emulateTarget;
    if (target.empty()) {
        target = line.library == "pendrel" ? "usb" : "serial";
    }
    const EmulatorSettings settings{line.emuCard, line.emuFaults, line.emuNoCard, line.emuField};
    std::string error;
    if (target == "usb") {
        const auto usb = UsbEmulatorSetup(settings, &error);
        if (!usb) {
            return env.output.Fail(kExitUnavailable, error);
        }
        for (const std::string& step : UsbEmulatorSteps(*usb)) {
            env.output.Line(step);
        }
        for (const auto& [name, value] : usb->variables) {
            env.output.Fields().Add(name, value);
        }
        return kExitOk;
    }
    const std::string kind = target == "serial" ? "emu-serial" : "emu-comdev";
    const auto program = FindArtifact(kind, &error);
    if (!program) {
        return env.output.Fail(kExitUnavailable, error);
    }
    auto process = EmulatorProcess::Start(
        program->string(),
        target == "serial" ? SerialEmulatorArgs(settings) : ComDeviceEmulatorArgs(settings), true,
        &error);
    if (!process) {
        return env.output.Fail(kExitUnavailable, error);
    }
    // Announced at once (also with --json), as the emulator runs until it is interrupted.
    const std::string com = "COM" + std::to_string(line.port);
    std::ostream& out = env.run.out;
    out << "pty " << process->PtyPath() << "\n";
    out << (target == "serial" ? "serial encoder" : "COM-port device") << " emulator running; "
        << "in another shell:\n"
        << "  export RFENC_" << com << "=" << process->PtyPath() << "\n"
        << (target == "serial"
                ? "  rfcard --lib corvex --port " + std::to_string(line.port) + " card\n"
                : "  rfcard --lib pendrel --port " + std::to_string(line.port) +
                      " device get REQUEST REPLY_LENGTH\n")
        << "Ctrl-C stops it" << (line.emuCard ? " (the card is kept in " + *line.emuCard + ")" : "")
        << ".\n";
    out.flush();
    // Ctrl-C reaches the emulator through the terminal; we wait for it to end.
    signal(SIGINT, SIG_IGN);
    const int status = process->Wait();
    return status == 0 ? kExitOk : kExitUnavailable;
}

}  // namespace rfcard
