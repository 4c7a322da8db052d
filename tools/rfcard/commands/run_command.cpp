// SPDX-License-Identifier: MIT
#include "tools/rfcard/commands/run_command.h"

#include <memory>
#include <ostream>

#include "tools/cardkit/library/result_messages.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/cli/trace_option.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/commands.h"
#include "tools/rfcard/system/port_report.h"

namespace rfcard {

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
    Output output(line.json, run.out, run.err, std::string(line.CommandName()));
    CommandEnv env{line, run, output, nullptr, nullptr, {}};
    if (line.command->run == RunHelp) {
        return RunHelp(env);  // text, even with --json
    }
    EnableTrace(line, output);  // before any library is loaded
    if (line.needs == Needs::kNothing) {
        return output.Finish(line.command->run(env));
    }
    if ((line.emuCard || line.emuFaults || line.emuNoCard || line.emuField) && !line.emulate) {
        return output.Finish(output.Fail(kExitUsage,
                                         "--emu-card, --emu-faults, --emu-no-card and --emu-field "
                                         "only go with --emulate"));
    }
    if (line.emuField && (line.emuCard || line.emuNoCard)) {
        return output.Finish(
            output.Fail(kExitUsage,
                        "--emu-field names the card in the emulator's field; it takes no "
                        "--emu-card or --emu-no-card"));
    }

    EncoderChoice choice;
    choice.library = line.library;
    choice.port = line.port;
    choice.use = line.needs == Needs::kComDevice ? EncoderUse::kComDevice
                 : line.needs == Needs::kEncoder ? EncoderUse::kCardEncoder
                                                 : EncoderUse::kLibraryOnly;
    choice.emulate = line.emulate;
    choice.emulator = {line.emuCard, line.emuFaults, line.emuNoCard, line.emuField};
    Problem problem;
    std::unique_ptr<Encoder> encoder = Encoder::Load(choice, &problem);
    if (!encoder) {
        return output.Finish(output.Fail(problem.fault, problem.message));
    }
    output.Fields().Add("library", LibraryName(encoder->Kind()));
    env.encoder = encoder.get();
    env.library = &encoder->Library();
    env.libraryPath = encoder->LibraryPath();
    const int code = line.command->run(env);
    encoder.reset();  // closes the link before the emulator goes
    return output.Finish(code);
}

}  // namespace rfcard
