// SPDX-License-Identifier: MIT
// The built-in emulators, standing in for the devices during development and tests.
//
// The serial encoder (corvex) and the COM-port device run as child processes on a
// pseudo-terminal that they create; a front end points RFENC_COMn at it before the library opens
// COMn. The USB encoder (pendrel) is a driver library: a front end sets RFENC_D2XX (and the
// emulator's RFENC_EMU_* settings) before it loads libpendrel.so, which binds its driver at load.
#pragma once

#include <sys/types.h>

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
    ~EmulatorProcess();  // stops the child and waits for it (it saves its card on the way out)
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    const std::string& PtyPath() const { return ptyPath_; }
    // Waits until the child ends (foreground use); returns its exit status.
    int Wait();

  private:
    EmulatorProcess(pid_t pid, int stdinFd, std::string ptyPath)
        : pid_(pid), stdinFd_(stdinFd), ptyPath_(std::move(ptyPath)) {}
    void Stop();

    pid_t pid_;
    int stdinFd_;
    std::string ptyPath_;
    bool reaped_ = false;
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
    std::vector<std::pair<std::string, std::string>> variables;
};
std::optional<UsbEmulatorEnvironment> UsbEmulatorSetup(const EmulatorSettings& settings,
                                                       std::string* error);
void Apply(const UsbEmulatorEnvironment& environment);

}  // namespace cardkit
