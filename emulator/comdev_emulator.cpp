#include "emulator/comdev_emulator.h"

namespace rfenc::emu {

ComDeviceEmulator::ComDeviceEmulator(ComDeviceEmulatorOptions options)
    : options_(std::move(options)), core_(std::make_unique<ComDeviceCore>()) {}

ComDeviceEmulator::~ComDeviceEmulator() {
    Stop();
}

bool ComDeviceEmulator::Open(std::string* error) {
    auto faults = FaultPlan::Parse(options_.faults, error);
    if (!faults) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        core_ = std::make_unique<ComDeviceCore>(*faults);
    }
    runner_ = std::make_unique<PtyRunner>(
        [this](std::span<const std::uint8_t> bytes) {
            std::lock_guard lock(mutex_);
            return core_->Feed(bytes);
        },
        PtyOptions{options_.pacing, ByteTime(9600), options_.linkPath, options_.eofStopFd});
    if (!runner_->Open(error)) {
        runner_.reset();
        return false;
    }
    return true;
}

bool ComDeviceEmulator::Start(std::string* error) {
    if (!Open(error)) {
        return false;
    }
    runnerThread_ = std::thread([this] { runner_->Run(); });
    return true;
}

void ComDeviceEmulator::Run() {
    if (runner_) {
        runner_->Run();
    }
}

void ComDeviceEmulator::RequestStop() {
    if (runner_) {
        runner_->RequestStop();
    }
}

void ComDeviceEmulator::Stop() {
    if (!runner_) {
        return;
    }
    runner_->RequestStop();
    if (runnerThread_.joinable()) {
        runnerThread_.join();
    }
    runner_->Stop();
    runner_.reset();
}

const std::string& ComDeviceEmulator::SlavePath() const {
    static const std::string kNone;
    return runner_ ? runner_->SlavePath() : kNone;
}

ComCounters ComDeviceEmulator::Counters() {
    std::lock_guard lock(mutex_);
    return core_->Counters();
}

std::vector<ComMessage> ComDeviceEmulator::Messages() {
    std::lock_guard lock(mutex_);
    return core_->Messages();
}

}  // namespace rfenc::emu
