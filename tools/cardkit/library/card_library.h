// SPDX-License-Identifier: MIT
// What a front end asks of an encoder library, whichever one is loaded. Each operation makes the
// library calls of one step and reports the step and the export's own result code; the adapters
// (corvex_library.cpp, pendrel_library.cpp) know how each library wants to be called.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cardkit/card/geometry.h"

namespace cardkit {

enum class LibraryKind { kCorvex, kPendrel };

// The byte both libraries use to choose the key: 0 for key A, 4 for key B.
constexpr std::uint8_t KeyTypeByte(KeyType type) {
    return type == KeyType::kB ? 4 : 0;
}

// The card serial number in the order the card sends it, and the 32-bit value the library
// returned (the two libraries pack the bytes in opposite orders).
struct CardSerial {
    std::array<std::uint8_t, 4> bytes{};
    std::uint32_t value = 0;
};

// A code pendrel turns into lock bytes, and the lock bytes.
using LockCode = std::array<std::uint8_t, 3>;

const char* LibraryName(LibraryKind kind);

// The library call a result came from.
enum class Step {
    kInit,          // rf_init
    kCard,          // rf_card
    kLoadKey,       // rf_load_key / rf_load_key_hex
    kAuthenticate,  // rf_authentication
    kRead,          // rf_read
    kWrite,         // rf_write / rf_write_hex
    kBeep,          // rf_beep
    kClock,         // rf_settimehex
    kStatus,        // rf_get_status
    kDisplay,       // rf_disp8
    kLock,          // cardLock / fakaKeyLock
    kComOpen,       // initC
    kComGet,        // getdata
    kComSend,       // senddata
};

const char* StepExport(Step step);

struct Outcome {
    Step step;
    std::int64_t code = 0;  // what the export returned (rf_init/initC: the handle)
    bool ok = false;
    bool notOffered = false;  // the library has no such operation; nothing was called

    static Outcome Done(Step step, std::int64_t code = 0) { return {step, code, true, false}; }
    static Outcome Failed(Step step, std::int64_t code) { return {step, code, false, false}; }
    static Outcome NotOffered(Step step) { return {step, 0, false, true}; }
};

class CardLibrary {
  public:
    virtual ~CardLibrary() = default;
    virtual LibraryKind Kind() const = 0;

    // Opens the encoder on COM(portIndex + 1) (pendrel: the USB encoder; the index is not used).
    virtual Outcome Open(int portIndex) = 0;
    virtual void Close() = 0;

    virtual Outcome DetectCard(CardSerial* serial) = 0;
    virtual Outcome LoadKey(KeyType type, int sector, const Key& key) = 0;
    virtual Outcome Authenticate(KeyType type, int sector) = 0;
    virtual Outcome ReadBlock(int block, Block* data) = 0;
    virtual Outcome WriteBlock(int block, const Block& data) = 0;

    virtual Outcome Beep(int units) = 0;
    // Sets the encoder's clock from the PC; *sent gets the clock text sent.
    virtual Outcome SetClock(std::string* sent) {
        (void)sent;
        return Outcome::NotOffered(Step::kClock);
    }
    virtual Outcome Status(std::string* text) {
        (void)text;
        return Outcome::NotOffered(Step::kStatus);
    }
    virtual Outcome Display(std::int32_t number) {
        (void)number;
        return Outcome::NotOffered(Step::kDisplay);
    }
    // Converts a code into lock bytes; `plain` chooses fakaKeyLock over cardLock (BCD).
    virtual Outcome Lock(bool plain, const LockCode& code, LockCode* lockBytes) {
        (void)plain, (void)code, (void)lockBytes;
        return Outcome::NotOffered(Step::kLock);
    }
    // The COM-port device: open COM(portIndex + 1), then exchanges on it.
    virtual Outcome ComOpen(int portIndex) {
        (void)portIndex;
        return Outcome::NotOffered(Step::kComOpen);
    }
    virtual Outcome ComGet(const std::vector<std::uint8_t>& request, int replyLength,
                           std::vector<std::uint8_t>* reply) {
        (void)request, (void)replyLength, (void)reply;
        return Outcome::NotOffered(Step::kComGet);
    }
    virtual Outcome ComSend(const std::vector<std::uint8_t>& header,
                            const std::vector<std::uint8_t>& data,
                            std::vector<std::uint8_t>* answer) {
        (void)header, (void)data, (void)answer;
        return Outcome::NotOffered(Step::kComSend);
    }
};

}  // namespace cardkit
