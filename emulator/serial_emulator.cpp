#include "emulator/serial_emulator.h"

#include <cstdio>

#include "emulator/card_file.h"

namespace rfenc::emu {

SerialEncoderEmulator::SerialEncoderEmulator(SerialEmulatorOptions options)
    : options_(std::move(options)), core_(std::make_unique<SerialEncoderCore>()) {}

SerialEncoderEmulator::~SerialEncoderEmulator() {
    Stop();
}

bool SerialEncoderEmulator::Open(std::string* error) {
    auto faults = FaultPlan::Parse(options_.faults, error);
    if (!faults) {
        return false;
    }
    Card card = Card::New();
    if (!options_.cardFile.empty()) {
        auto loaded = LoadOrCreateCard(options_.cardFile, error);
        if (!loaded) {
            return false;
        }
        card = *loaded;
    }
    Encoder encoder(card);
    encoder.SetCardPresent(options_.cardPresent);
    {
        std::lock_guard lock(mutex_);
        core_ = std::make_unique<SerialEncoderCore>(encoder, *faults);
    }
    runner_ = std::make_unique<PtyRunner>(
        [this](std::span<const std::uint8_t> bytes) { return Feed(bytes); },
        PtyOptions{options_.pacing, ByteTime(57600), options_.linkPath, options_.eofStopFd});
    if (!runner_->Open(error)) {
        runner_.reset();
        return false;
    }
    return true;
}

bool SerialEncoderEmulator::Start(std::string* error) {
    if (!Open(error)) {
        return false;
    }
    runnerThread_ = std::thread([this] { runner_->Run(); });
    return true;
}

void SerialEncoderEmulator::Run() {
    if (runner_) {
        runner_->Run();
    }
}

void SerialEncoderEmulator::RequestStop() {
    if (runner_) {
        runner_->RequestStop();
    }
}

void SerialEncoderEmulator::Stop() {
    if (!runner_) {
        return;
    }
    runner_->RequestStop();
    if (runnerThread_.joinable()) {
        runnerThread_.join();
    }
    runner_->Stop();
    runner_.reset();
    std::lock_guard lock(mutex_);
    SaveCard();
}

const std::string& SerialEncoderEmulator::SlavePath() const {
    static const std::string kNone;
    return runner_ ? runner_->SlavePath() : kNone;
}

std::vector<Reply> SerialEncoderEmulator::Feed(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    auto replies = core_->Feed(bytes);
    if (core_->TakeCardWritten()) {
        SaveCard();
    }
    return replies;
}

void SerialEncoderEmulator::SaveCard() {
    if (options_.cardFile.empty()) {
        return;
    }
    std::string error;
    if (!SaveCardFile(options_.cardFile, core_->GetEncoder().GetCard(), &error)) {
        std::fprintf(stderr, "rfenc-emu: %s\n", error.c_str());
    }
}

Card SerialEncoderEmulator::CardSnapshot() {
    std::lock_guard lock(mutex_);
    return core_->GetEncoder().GetCard();
}

void SerialEncoderEmulator::SetCard(const Card& card) {
    std::lock_guard lock(mutex_);
    core_->GetEncoder().SetCard(card);
}

void SerialEncoderEmulator::SetCardPresent(bool present) {
    std::lock_guard lock(mutex_);
    core_->GetEncoder().SetCardPresent(present);
}

SerialCounters SerialEncoderEmulator::Counters() {
    std::lock_guard lock(mutex_);
    return core_->Counters();
}

std::array<std::uint8_t, 6> SerialEncoderEmulator::Clock() {
    std::lock_guard lock(mutex_);
    return core_->Clock();
}

}  // namespace rfenc::emu
