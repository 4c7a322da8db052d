// SPDX-License-Identifier: MIT
#include "emulator/serial_emulator.h"

#include <cstdio>

#include "emulator/card_file.h"

namespace rfenc::emu {

// Serves an encoder core over a pty: service_ passes incoming bytes to Feed, which runs them
// through the core and hands the replies back for sending. Open builds the card, fault plan and
// core before it opens the service; Start then adds a thread, while a caller of Open serves by
// calling Run itself. mutex_ guards core_, which the serving side shares with the accessors. A
// card file is saved after block writes and again in Stop.
SerialEncoderEmulator::SerialEncoderEmulator(SerialEmulatorOptions options)
    : options_(std::move(options)), core_(std::make_unique<SerialEncoderCore>()) {}

SerialEncoderEmulator::~SerialEncoderEmulator() {
    Stop();
}

bool SerialEncoderEmulator::Open(std::string* error) {
    if (service_.IsOpen()) {
        if (error != nullptr) {
            *error = "emulator already started";
        }
        return false;
    }
    auto faults = FaultPlan::Parse(options_.faults, error);
    if (!faults) {
        return false;
    }
    Card card = Card::New();
    if (!options_.cardFile.empty() && options_.fieldFile.empty()) {
        auto loaded = LoadOrCreateCard(options_.cardFile, error);
        if (!loaded) {
            return false;
        }
        card = *loaded;
    }
    Encoder encoder(card);
    encoder.SetCardPresent(options_.cardPresent);
    if (!options_.fieldFile.empty()) {
        field_ = std::make_unique<FollowedField>(options_.fieldFile);
        FollowField(encoder);
        // Runs inside Feed, with the core locked.
        encoder.OnDetect([this](Encoder& detecting) { FollowField(detecting); });
    }
    {
        std::lock_guard lock(mutex_);
        core_ = std::make_unique<SerialEncoderCore>(encoder, *faults);
    }
    return service_.Open([this](std::span<const std::uint8_t> bytes) { return Feed(bytes); },
                         PtyOptionsOf(options_, 57600), error);
}

bool SerialEncoderEmulator::Start(std::string* error) {
    if (!Open(error)) {
        return false;
    }
    service_.StartThread();
    return true;
}

void SerialEncoderEmulator::Run() {
    service_.Run();
}

void SerialEncoderEmulator::RequestStop() {
    service_.RequestStop();
}

void SerialEncoderEmulator::Stop() {
    if (!service_.Stop()) {
        return;
    }
    // Taken only after service_.Stop() returns, so a Feed still running can get the mutex and
    // finish.
    std::lock_guard lock(mutex_);
    SaveCard();
}

const std::string& SerialEncoderEmulator::SlavePath() const {
    return service_.SlavePath();
}

std::vector<Reply> SerialEncoderEmulator::Feed(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    auto replies = core_->Feed(bytes);
    // Asking clears the flag, so several block writes in one chunk cause a single save.
    if (core_->TakeCardWritten()) {
        SaveCard();
    }
    return replies;
}

std::string SerialEncoderEmulator::CardFile() const {
    return field_ ? field_->CardFile() : options_.cardFile;
}

void SerialEncoderEmulator::SaveCard() {
    const std::string cardFile = CardFile();
    if (cardFile.empty()) {
        return;
    }
    std::string error;
    if (!SaveCardFile(cardFile, core_->GetEncoder().GetCard(), &error)) {
        std::fprintf(stderr, "rfenc-emu: %s\n", error.c_str());
    }
}

void SerialEncoderEmulator::FollowField(Encoder& encoder) {
    std::string error;
    field_->Follow(encoder, &error);
    if (!error.empty()) {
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
