// SPDX-License-Identifier: MIT
// An encoder library in memory for the service's unit tests and its fuzz target: the emulators'
// card core (emulator/encoder.h) behind the CardLibrary interface, with the results of the
// library it stands for (pendrel: 0 done, 1 refused, 4 no answer; corvex: 0 done, -1 for a
// refusal and a missing answer alike). A test can pause it inside a call (to hold the worker
// busy), make it silent (a pulled cable: every call and every open fails), have it lose the
// answer of a call that did its work, and count the calls per step.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "emulator/encoder.h"
#include "tools/cardkit/library/card_library.h"
#include "tools/rfencd/service/device.h"

namespace rfencd_test {

class ModelLibrary : public cardkit::CardLibrary {
  public:
    explicit ModelLibrary(cardkit::LibraryKind kind = cardkit::LibraryKind::kPendrel)
        : kind_(kind) {}
    cardkit::LibraryKind Kind() const override { return kind_; }
    cardkit::Outcome Open(int portIndex) override;
    void Close() override;
    cardkit::Outcome DetectCard(cardkit::CardSerial* serial) override;
    cardkit::Outcome LoadKey(cardkit::KeyType type, int sector, const cardkit::Key& key) override;
    cardkit::Outcome Authenticate(cardkit::KeyType type, int sector) override;
    cardkit::Outcome ReadBlock(int block, cardkit::Block* data) override;
    cardkit::Outcome WriteBlock(int block, const cardkit::Block& data) override;
    cardkit::Outcome Beep(int units) override;
    cardkit::Outcome Display(std::int32_t number) override;

    // ---- Controls, from any thread ----
    void SetCardPresent(bool present);
    void SetCard(const rfenc::emu::Card& card);
    void SetSilent(bool silent);
    // The next call of `step` does its work, then the encoder falls silent (the call included).
    void LoseAnswerOf(cardkit::Step step);
    // The next `count` calls of `step` get no answer (a garbled line); the encoder stays.
    void FailNext(cardkit::Step step, int count);
    // The next call (of any step) waits inside the library until Resume().
    void Pause();
    void Resume();
    // Whether a call is waiting inside the library (within `timeout`).
    bool WaitPaused(std::chrono::milliseconds timeout);
    int Calls(cardkit::Step step) const;
    rfenc::emu::Card CardSnapshot() const;

  private:
    // Waits while paused and counts the call; false when silent.
    bool Enter(cardkit::Step step, std::unique_lock<std::mutex>& lock);
    // The call's result after its work: `done`, or no answer when it is the one to lose.
    cardkit::Outcome After(cardkit::Step step, bool done);
    std::int64_t Refused() const;
    std::int64_t Silent() const;  // the result of a call that got no answer

    const cardkit::LibraryKind kind_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    rfenc::emu::Encoder encoder_;
    bool silent_ = false;
    bool paused_ = false;
    bool waiting_ = false;
    std::optional<cardkit::Step> loseAnswerOf_;
    std::map<cardkit::Step, int> calls_;
    std::map<cardkit::Step, int> failing_;
};

// A device over a shared model (the test keeps the other share to steer it).
std::unique_ptr<rfencd::EncoderDevice> ModelDevice(std::shared_ptr<ModelLibrary> library);

}  // namespace rfencd_test
