// SPDX-License-Identifier: MIT
#include "emulator/comdev_emulator.h"

namespace rfenc::emu {

// A core without faults exists from the start, so WithCore, Counters and Messages work before
// Open; core_ is never null.
ComDeviceEmulator::ComDeviceEmulator(ComDeviceEmulatorOptions options)
    : options_(std::move(options)), core_(std::make_unique<ComDeviceCore>()) {}

ComDeviceEmulator::~ComDeviceEmulator() {
    Stop();
}

bool ComDeviceEmulator::Open(std::string* error) {
    if (service_.IsOpen()) {
        if (error != nullptr) {
            *error = "emulator already started";
        }
        return false;
    }
    // The fault list is parsed before anything changes, so a bad list leaves the present core and
    // its counters in place.
    auto faults = FaultPlan::Parse(options_.faults, error);
    if (!faults) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // Each opening starts with a fresh core: counters, messages and half-received frames from
        // an earlier run are gone.
        core_ = std::make_unique<ComDeviceCore>(*faults);
    }
    return service_.Open(
        [this](std::span<const std::uint8_t> bytes) {
            // Called from whichever thread serves the pty, while tests may be reading the core
            // from another one.
            std::lock_guard lock(mutex_);
            return core_->Feed(bytes);
        },
        PtyOptionsOf(options_, 9600), error);
}

// Serves on a background thread; Open followed by Run does the same on the caller's thread.
bool ComDeviceEmulator::Start(std::string* error) {
    if (!Open(error)) {
        return false;
    }
    service_.StartThread();
    return true;
}

void ComDeviceEmulator::Run() {
    service_.Run();
}

// Takes no lock, because ServeOnPty calls it from a signal handler.
void ComDeviceEmulator::RequestStop() {
    service_.RequestStop();
}

void ComDeviceEmulator::Stop() {
    service_.Stop();
}

const std::string& ComDeviceEmulator::SlavePath() const {
    return service_.SlavePath();
}

// Returns a copy, which stays valid and unchanged while the serving thread goes on.
ComCounters ComDeviceEmulator::Counters() {
    std::lock_guard lock(mutex_);
    return core_->Counters();
}

std::vector<ComMessage> ComDeviceEmulator::Messages() {
    std::lock_guard lock(mutex_);
    return core_->Messages();
}

}  // namespace rfenc::emu
