// SPDX-License-Identifier: MIT
// The serial encoder emulator on a pseudo-terminal, for tests that run a host against it inside
// their own process:
//
//   rfenc::emu::SerialEncoderEmulator emu({.pacing = false});
//   ASSERT_TRUE(emu.Start());
//   open emu.SlavePath() as the encoder's port ...
//   emu.WithCore([](rfenc::emu::SerialEncoderCore& core) { core.GetEncoder().SetCardPresent(false);
//   }); emu.Stop();
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "emulator/card.h"
#include "emulator/card_field.h"
#include "emulator/pty_service.h"
#include "emulator/serial_protocol.h"

namespace rfenc::emu {

struct SerialEmulatorOptions {
    std::string cardFile{};  // raw 1024-byte image; loaded at Start, saved after each write
    bool cardPresent = true;
    // A field file (card_field.h) naming the card in the field, read at every card detection;
    // when set, it decides the card and its presence instead of cardFile and cardPresent.
    std::string fieldFile{};
    std::string faults{};    // fault list, see emulator/faults.h
    bool pacing = true;      // line time both ways at 57600 baud (pty_runner.h)
    std::string linkPath{};  // optional symlink to the slave path
    int eofStopFd = -1;      // optional descriptor whose end stops the emulator
};

class SerialEncoderEmulator {
  public:
    explicit SerialEncoderEmulator(SerialEmulatorOptions options = {});
    ~SerialEncoderEmulator();
    SerialEncoderEmulator(const SerialEncoderEmulator&) = delete;
    SerialEncoderEmulator& operator=(const SerialEncoderEmulator&) = delete;

    // Loads the card, parses the faults, creates the pty and starts serving it on a thread.
    // On failure returns false and describes why in *error.
    bool Start(std::string* error = nullptr);
    // Stops serving, saves the card (when a card file is set) and closes the pty.
    void Stop();
    // Start() without a thread: serves on the calling thread until RequestStop().
    bool Open(std::string* error = nullptr);
    void Run();
    void RequestStop();

    const std::string& SlavePath() const;

    // Runs f with the encoder core locked against the serving thread.
    template <typename F>
    auto WithCore(F&& f) {
        std::lock_guard lock(mutex_);
        return f(*core_);
    }
    Card CardSnapshot();
    void SetCard(const Card& card);
    void SetCardPresent(bool present);
    SerialCounters Counters();
    std::array<std::uint8_t, 6> Clock();

  private:
    std::vector<Reply> Feed(std::span<const std::uint8_t> bytes);
    void SaveCard();
    // Puts the card the field file names into the field, when that changed.
    void FollowField(Encoder& encoder);
    // Where the card in the field is saved ("" for none).
    std::string CardFile() const;

    SerialEmulatorOptions options_;
    std::unique_ptr<FollowedField> field_;  // with a field file
    std::mutex mutex_;
    std::unique_ptr<SerialEncoderCore> core_;
    PtyService service_;
};

}  // namespace rfenc::emu
