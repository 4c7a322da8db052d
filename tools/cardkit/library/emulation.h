// SPDX-License-Identifier: MIT
// The built-in emulators, standing in for the devices during development and tests.
//
// The serial encoder (corvex) and the COM-port device run as child processes on a
// pseudo-terminal that they create; a front end points RFENC_COMn at it before the library opens
// COMn. Linux only: Windows has no pseudo-terminals, and there these fail with the reason.
// The USB encoder (pendrel) is a driver library: a front end sets RFENC_D2XX (and the
// emulator's RFENC_EMU_* settings) before it loads libpendrel.so, which binds its driver at load.
// On Windows the emulated FTD2XX.dll (the development driver) is loaded into the process before
// pendrel.dll, whose import of FTD2XX.dll then binds the module loaded already.
//
// emulation.cpp holds what both share, emulation_posix.cpp and emulation_windows.cpp the rest.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cardkit {

struct EmulatorSettings {
    std::optional<std::string> cardFile;
    std::optional<std::string> faults;
    bool noCard = false;  // no card in the field
    // A field file naming the card image in the field, read at every card detection (the
    // emulators' card_field.h); instead of cardFile and noCard, to hand over one card after
    // another.
    std::optional<std::string> fieldFile{};
};

class EmulatorProcess {
  public:
    // Starts `program` with `args` and waits (bounded) for its "pty PATH" line. With
    // `stopWithUs` the child gets --exit-on-eof and our end of its stdin, so it ends with us.
    static std::unique_ptr<EmulatorProcess> Start(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  bool stopWithUs, std::string* error);
    // Stops the child and waits for it (it saves its card on the way out).
    virtual ~EmulatorProcess() = default;

    virtual const std::string& PtyPath() const = 0;
    // Waits until the child ends (foreground use); returns its exit status.
    virtual int Wait() = 0;
};

// Arguments for rfenc-emu-serial / rfenc-emu-comdev from the settings.
std::vector<std::string> SerialEmulatorArgs(const EmulatorSettings& settings);
std::vector<std::string> ComDeviceEmulatorArgs(const EmulatorSettings& settings);

// Starts the serial encoder or COM-port device emulator ("emu-serial", "emu-comdev") and points
// RFENC_COM<port> at its pty.
std::unique_ptr<EmulatorProcess> StartPtyEmulator(const std::string& kind,
                                                  const EmulatorSettings& settings, int port,
                                                  std::string* error);

// The environment settings that make pendrel bind the USB encoder emulator.
struct UsbEmulatorEnvironment {
    std::string driver;  // the emulator's driver library
    std::vector<std::pair<std::string, std::string>> variables;
};
// On Windows it also loads the development driver into this process (kept until it ends), and
// fails when it cannot: pendrel.dll must never bind another FTD2XX.dll instead.
std::optional<UsbEmulatorEnvironment> UsbEmulatorSetup(const EmulatorSettings& settings,
                                                       std::string* error);
void Apply(const UsbEmulatorEnvironment& environment);

}  // namespace cardkit
