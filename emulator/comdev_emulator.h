// SPDX-License-Identifier: MIT
// The COM-port device emulator on a pseudo-terminal (9600 baud pacing), for tests that run a
// host against it inside their own process. Same pattern as SerialEncoderEmulator.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "emulator/comdev_protocol.h"
#include "emulator/pty_service.h"

namespace rfenc::emu {

struct ComDeviceEmulatorOptions {
    std::string faults{};  // fault list, see emulator/faults.h
    bool pacing = true;    // line time both ways at 9600 baud (pty_runner.h)
    std::string linkPath{};
    int eofStopFd = -1;
};

class ComDeviceEmulator {
  public:
    explicit ComDeviceEmulator(ComDeviceEmulatorOptions options = {});
    ~ComDeviceEmulator();
    ComDeviceEmulator(const ComDeviceEmulator&) = delete;
    ComDeviceEmulator& operator=(const ComDeviceEmulator&) = delete;

    bool Start(std::string* error = nullptr);
    void Stop();
    bool Open(std::string* error = nullptr);
    void Run();
    void RequestStop();

    const std::string& SlavePath() const;

    template <typename F>
    auto WithCore(F&& f) {
        std::lock_guard lock(mutex_);
        return f(*core_);
    }
    ComCounters Counters();
    std::vector<ComMessage> Messages();

  private:
    ComDeviceEmulatorOptions options_;
    std::mutex mutex_;
    std::unique_ptr<ComDeviceCore> core_;
    PtyService service_;
};

}  // namespace rfenc::emu
