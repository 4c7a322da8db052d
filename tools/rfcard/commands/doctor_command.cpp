// SPDX-License-Identifier: MIT
// doctor and devices: the commands that look for an encoder without loading a library.
#include <memory>

#include "tools/cardkit/library/emulation.h"
#include "tools/cardkit/library/library_binding.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/doctor_output.h"
#include "tools/rfcard/system/doctor.h"

namespace rfcard {

namespace {

int Examine(CommandEnv& env, bool withPorts) {
    const CommandLine& line = env.line;
    // With --emulate the emulator of --lib stands where the encoder would: the USB encoder's
    // driver library is named in RFENC_D2XX, the serial encoder's pty in RFENC_COM<port>.
    std::unique_ptr<EmulatorProcess> emulator;
    if (line.emulate) {
        const EmulatorSettings settings{line.emuCard, line.emuFaults, line.emuNoCard,
                                        line.emuField};
        std::string error;
        if (NamedKind(line.library) == LibraryKind::kPendrel) {
            const auto usb = UsbEmulatorSetup(settings, &error);
            if (!usb) {
                return env.output.Fail(kExitUnavailable, error);
            }
            Apply(*usb);
        } else if (withPorts) {
            emulator = StartPtyEmulator("emu-serial", settings, line.port, &error);
            if (!emulator) {
                return env.output.Fail(kExitUnavailable, error);
            }
        }
    } else if (line.emuCard || line.emuFaults || line.emuNoCard) {
        return env.output.Fail(kExitUsage,
                               "--emu-card, --emu-faults and --emu-no-card only go with --emulate");
    }
    const EnvironmentLookup getEnv = [&env](const std::string& name) -> std::optional<std::string> {
        const char* value = env.run.getEnv(name.c_str());
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    return ShowDoctorReport(Diagnose(SystemDoctorInputs(getEnv), withPorts), env.output);
}

}  // namespace

int RunDoctor(CommandEnv& env) {
    return Examine(env, true);
}

int RunDevices(CommandEnv& env) {
    return Examine(env, false);
}

}  // namespace rfcard
