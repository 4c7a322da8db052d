// SPDX-License-Identifier: MIT
// What the emulators share on every OS: their arguments, the USB emulator's settings, and
// pointing a COM port at a pty emulator.
#include "tools/cardkit/library/emulation.h"

#include <filesystem>

#include "tools/cardkit/library/emulation_os.h"
#include "tools/cardkit/library/locations.h"
#include "tools/cardkit/text/environment.h"

namespace cardkit {

namespace {

// An absolute form of a user's path, so that a child or a library with another working folder
// finds the same file.
std::string Absolute(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).string();
}

}  // namespace

std::vector<std::string> SerialEmulatorArgs(const EmulatorSettings& settings) {
    std::vector<std::string> args;
    if (settings.cardFile) {
        args.insert(args.end(), {"--card", Absolute(*settings.cardFile)});
    }
    if (settings.faults) {
        args.insert(args.end(), {"--faults", *settings.faults});
    }
    if (settings.noCard) {
        args.push_back("--no-card");
    }
    if (settings.fieldFile) {
        args.insert(args.end(), {"--field", Absolute(*settings.fieldFile)});
    }
    return args;
}

std::vector<std::string> ComDeviceEmulatorArgs(const EmulatorSettings& settings) {
    std::vector<std::string> args;
    if (settings.faults) {
        args.insert(args.end(), {"--faults", *settings.faults});
    }
    return args;
}

std::unique_ptr<EmulatorProcess> StartPtyEmulator(const std::string& kind,
                                                  const EmulatorSettings& settings, int port,
                                                  std::string* error) {
    const auto program = FindArtifact(kind, error);
    if (!program) {
        return nullptr;
    }
    auto process = EmulatorProcess::Start(
        program->string(),
        kind == "emu-serial" ? SerialEmulatorArgs(settings) : ComDeviceEmulatorArgs(settings), true,
        error);
    if (process) {
        SetEnvironmentValue("RFENC_COM" + std::to_string(port), process->PtyPath());
    }
    return process;
}

std::optional<UsbEmulatorEnvironment> UsbEmulatorSetup(const EmulatorSettings& settings,
                                                       std::string* error) {
    const auto library = FindArtifact("d2xx-emu", error);
    if (!library) {
        return std::nullopt;
    }
    UsbEmulatorEnvironment environment;
    environment.driver = library->string();
    if (!BindUsbEmulatorDriver(library->string(), &environment, error)) {
        return std::nullopt;
    }
    if (settings.cardFile) {
        environment.variables.emplace_back("RFENC_EMU_CARD", Absolute(*settings.cardFile));
    }
    if (settings.faults) {
        environment.variables.emplace_back("RFENC_EMU_FAULTS", *settings.faults);
    }
    environment.variables.emplace_back("RFENC_EMU_NO_CARD", settings.noCard ? "1" : "0");
    if (settings.fieldFile) {
        environment.variables.emplace_back("RFENC_EMU_FIELD", Absolute(*settings.fieldFile));
    }
    return environment;
}

void Apply(const UsbEmulatorEnvironment& environment) {
    for (const auto& [name, value] : environment.variables) {
        SetEnvironmentValue(name, value);
    }
}

}  // namespace cardkit
