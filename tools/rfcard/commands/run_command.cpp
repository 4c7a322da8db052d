// SPDX-License-Identifier: MIT
#include "tools/rfcard/commands/run_command.h"

#include <memory>
#include <ostream>

#include "tools/cardkit/library/result_messages.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/cli/help.h"
#include "tools/rfcard/cli/trace_option.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/system/port_report.h"

namespace rfcard {

namespace {

bool NeedsLibrary(const CommandLine& line) {
    const Command command = line.command;
    if (command == Command::kAcl) {
        return line.sector.has_value();  // decoding given bytes needs no encoder
    }
    return command != Command::kHelp && command != Command::kPorts &&
           command != Command::kEmulate && command != Command::kDoctor &&
           command != Command::kDevices;
}

bool NeedsEncoder(const CommandLine& line) {
    return NeedsLibrary(line) && line.command != Command::kLock && line.command != Command::kDevice;
}

int Dispatch(CommandEnv& env) {
    switch (env.line.command) {
        case Command::kInfo:
            return RunInfo(env);
        case Command::kCard:
            return RunCard(env);
        case Command::kRead:
            return RunRead(env);
        case Command::kWrite:
            return RunWrite(env);
        case Command::kDump:
            return RunDump(env);
        case Command::kRestore:
            return RunRestore(env);
        case Command::kBeep:
            return RunBeep(env);
        case Command::kClock:
            return RunClock(env);
        case Command::kDisplay:
            return RunDisplay(env);
        case Command::kLock:
            return RunLock(env);
        case Command::kDevice:
            return RunDevice(env);
        case Command::kPorts:
            return RunPorts(env);
        case Command::kEmulate:
            return RunEmulate(env);
        case Command::kDoctor:
            return RunDoctor(env);
        case Command::kDevices:
            return RunDevices(env);
        case Command::kAcl:
            return RunAcl(env);
        case Command::kFormat:
            return RunFormat(env);
        case Command::kHelp:
        case Command::kNone:
            break;
    }
    return kExitUsage;
}

}  // namespace

int OpenEncoder(CommandEnv& env) {
    const Outcome opened = env.encoder->Open();
    if (opened.ok) {
        return kExitOk;
    }
    const int code = env.output.FailCall(env.library->Kind(), opened);
    if (env.library->Kind() == LibraryKind::kCorvex) {
        const PortResolution port = ResolvePort(env.line.port, SystemPortSources());
        env.output.Note("COM" + std::to_string(env.line.port) + " resolves to " +
                        port.path.value_or("nothing") + " (from " + port.source +
                        "); see `rfcard ports`");
    }
    return code;
}

int RunCommand(const CommandLine& line, const RunContext& run) {
    if (line.command == Command::kHelp) {
        run.out << HelpText(line.helpTopic);
        return kExitOk;
    }
    Output output(line.json, run.out, run.err, CommandName(line.command));
    CommandEnv env{line, run, output, nullptr, nullptr, {}};
    EnableTrace(line, output);  // before any library is loaded
    if (!NeedsLibrary(line)) {
        return output.Finish(Dispatch(env));
    }
    if ((line.emuCard || line.emuFaults || line.emuNoCard) && !line.emulate) {
        return output.Finish(output.Fail(
            kExitUsage, "--emu-card, --emu-faults and --emu-no-card only go with --emulate"));
    }

    EncoderSpec spec;
    spec.library = line.library;
    spec.port = line.port;
    spec.use = line.command == Command::kDevice ? EncoderUse::kComDevice
               : NeedsEncoder(line)             ? EncoderUse::kCardEncoder
                                                : EncoderUse::kLibraryOnly;
    spec.emulate = line.emulate;
    spec.emulator = {line.emuCard, line.emuFaults, line.emuNoCard};
    Problem problem;
    std::unique_ptr<Encoder> encoder = Encoder::Load(spec, &problem);
    if (!encoder) {
        return output.Finish(output.Fail(problem.fault, problem.message));
    }
    output.Fields().Add("library", LibraryName(encoder->Kind()));
    env.encoder = encoder.get();
    env.library = &encoder->Library();
    env.libraryPath = encoder->LibraryPath();
    const int code = Dispatch(env);
    encoder.reset();  // closes the link before the emulator goes
    return output.Finish(code);
}

}  // namespace rfcard
