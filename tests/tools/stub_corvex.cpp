// SPDX-License-Identifier: MIT
#include "stub_corvex.h"

#include <algorithm>
#include <cstring>

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/card/card_image.h"
#include "tools/cardkit/text/hex.h"

namespace cardkit::test {

namespace {

// The n bytes must be readable. The callers use it to give -2 for a buffer with a zero byte,
// before the call is recorded or anything changes.
bool AnyZero(const std::uint8_t* bytes, std::size_t n) {
    return std::find(bytes, bytes + n, std::uint8_t{0}) != bytes + n;
}

// Takes the digits and upper-case A to F only: 'C' gives 12. Other characters are not rejected and
// give meaningless values.
int Hex(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Records the call and tells whether a scripted failure hits it.
bool Fails(const std::string& call) {
    StubCard& c = Card();
    // Recorded before the outcome is known, so tests can count failed attempts as well.
    c.calls.push_back(call);
    if (c.failAlways.count(call) != 0) {
        return true;
    }
    if (const auto it = c.failOnce.find(call); it != c.failOnce.end()) {
        // Removed as it strikes, so the same call succeeds the next time.
        c.failOnce.erase(it);
        return true;
    }
    return false;
}

// A card refuses key B where its trailer lets key B be read.
bool KeyBIsData(int sector) {
    const StubCard& c = Card();
    if (!c.trailerKeys) {
        return false;
    }
    std::string ignored;
    const auto bits = DecodeAccessBytes(AccessBytesOf(BlockOf(c.image, sector * 4 + 3)), &ignored);
    // Access bytes that cannot be decoded also count as refusing key B. Entry 3 is the trailer's,
    // the last block of the sector.
    return !bits || TrailerAccessFor(bits->bits[3]).KeyBIsData();
}

// The key the card wants for an authentication of `sector` with `mode`.
Key KeyOfCard(int sector, std::uint8_t mode) {
    const StubCard& c = Card();
    const bool keyB = (mode & 4) != 0;
    if (c.trailerKeys) {
        Key key{};
        // Key A starts the trailer and key B starts at its byte 10. For sector 1 that is byte 112
        // or 122 of the image.
        const std::size_t offset =
            static_cast<std::size_t>(sector * 4 + 3) * kBlockSize + (keyB ? 10 : 0);
        std::copy_n(c.image.begin() + static_cast<std::ptrdiff_t>(offset), kKeySize, key.begin());
        return key;
    }
    if (keyB && c.keyBSet) {
        return c.keyB[static_cast<std::size_t>(sector)];
    }
    return c.sectorKey;
}

ReaderHandle Init(std::int32_t, std::int32_t) {
    return 0x1234;
}
std::int32_t Exit(ReaderHandle) {
    return 0;
}

std::int32_t CardCall(ReaderHandle, std::uint8_t, std::uint32_t* serial) {
    StubCard& c = Card();
    // A scripted failure returns before the counters below, so it uses up none of their steps.
    if (Fails("rf_card")) {
        c.authenticated.reset();
        return -1;
    }
    if (c.cardAfterCalls > 0) {
        --c.cardAfterCalls;
        c.authenticated.reset();
        return -1;
    }
    // At 0 the card is gone from this call on, a positive number counts down first, and a negative
    // one leaves the card in place. With 1 this call still finds the card and the next does not.
    if (c.cardCallsBeforeVanishing == 0) {
        c.present = false;
    } else if (c.cardCallsBeforeVanishing > 0) {
        --c.cardCallsBeforeVanishing;
    }
    // Even a successful card call ends the authentication, so a sector must be opened again before
    // its blocks can be read or written.
    c.authenticated.reset();
    if (!c.present) {
        return -1;
    }
    *serial = 0xA1B2C3D4;
    return 0;
}

std::int32_t Load(std::uint8_t mode, std::uint8_t sector, const Key& key) {
    StubCard& c = Card();
    if (Fails("load " + std::to_string(sector) + " mode " + std::to_string(mode))) {
        return -1;
    }
    // There is one place for a key, whatever the sector and mode, so an authentication uses the
    // key loaded last.
    c.loaded = key;
    return 0;
}

std::int32_t LoadKey(ReaderHandle, std::uint8_t mode, std::uint8_t sector,
                     const std::uint8_t* key) {
    if (AnyZero(key, kKeySize)) {
        return -2;
    }
    Key k{};
    std::memcpy(k.data(), key, kKeySize);
    return Load(mode, sector, k);
}

std::int32_t LoadKeyHex(ReaderHandle, std::uint8_t mode, std::uint8_t sector, const char* text) {
    Key k{};
    for (std::size_t i = 0; i < kKeySize; ++i) {
        // The first test stops at the terminator before the second could read past it, so a text
        // of fewer than 12 digits gives -2.
        if (text[2 * i] == 0 || text[2 * i + 1] == 0) {
            return -2;
        }
        k[i] = static_cast<std::uint8_t>(Hex(text[2 * i]) * 16 + Hex(text[2 * i + 1]));
    }
    // An extra entry ahead of the load itself, which lets a test see that the key came as text.
    // This way also accepts keys with zero bytes.
    Card().calls.push_back("hex key");
    return Load(mode, sector, k);
}

std::int32_t Authenticate(ReaderHandle, std::uint8_t mode, std::uint8_t sector) {
    StubCard& c = Card();
    // Fails comes first so that the attempt is recorded even when the card is absent or the key
    // wrong. Any failure also closes a sector opened earlier.
    if (Fails("auth " + std::to_string(sector) + " mode " + std::to_string(mode)) || !c.present ||
        c.refuseAuthSectors.count(sector) != 0 || c.loaded != KeyOfCard(sector, mode) ||
        ((mode & 4) != 0 && KeyBIsData(sector))) {
        c.authenticated.reset();
        return -1;
    }
    c.authenticated = sector;
    return 0;
}

std::int32_t Read(ReaderHandle, std::uint8_t block, std::uint8_t* data) {
    StubCard& c = Card();
    // The caller must fill the buffer with bytes other than zero beforehand, or it gets -2 and no
    // read is recorded.
    if (AnyZero(data, kBlockSize)) {
        return -2;  // corvex tests the caller's buffer before it sends
    }
    if (Fails("read " + std::to_string(block)) || c.authenticated != SectorOf(block) ||
        c.refuseReadBlocks.count(block) != 0) {
        return -1;
    }
    std::memcpy(data, &c.image[block * kBlockSize], kBlockSize);
    if (c.trailerKeys && IsTrailer(block)) {
        std::memset(data, 0, kKeySize);  // as a card shows key A
    }
    // Written one past the block, so the buffer needs kBlockSize + 1 bytes.
    data[kBlockSize] = 0;
    return 0;
}

std::int32_t Store(std::uint8_t block, const std::uint8_t* data) {
    StubCard& c = Card();
    if (Fails("write " + std::to_string(block)) || c.authenticated != SectorOf(block) ||
        block == 0) {
        return -1;
    }
    std::memcpy(&c.image[block * kBlockSize], data, kBlockSize);
    if (c.corruptWrites.count(block) != 0) {
        // The card's copy changes while the call still reports success, so only reading back shows
        // the difference.
        c.image[block * kBlockSize] ^= 0x01;
    }
    // The block is already in the image here. The caller sees an error for a write that took
    // place, and it is listed in writes like any other.
    if (const auto lost = c.answerLostOnce.find(block); lost != c.answerLostOnce.end()) {
        c.answerLostOnce.erase(lost);
        c.writes.push_back(block);
        return -1;
    }
    c.writes.push_back(block);
    return 0;
}

std::int32_t Write(ReaderHandle, std::uint8_t block, const std::uint8_t* data) {
    if (AnyZero(data, kBlockSize)) {
        return -2;
    }
    return Store(block, data);
}

std::int32_t WriteHex(ReaderHandle, std::uint8_t block, const char* text) {
    Block data{};
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        // A block with zero bytes can be written this way, since only the end of the text stops it
        // and not a byte of value zero.
        if (text[2 * i] == 0 || text[2 * i + 1] == 0) {
            return -2;
        }
        data[i] = static_cast<std::uint8_t>(Hex(text[2 * i]) * 16 + Hex(text[2 * i + 1]));
    }
    Card().calls.push_back("hex block");
    return Store(block, data.data());
}

std::int32_t Beep(ReaderHandle, std::int32_t) {
    return 0;
}
std::int32_t SetTime(ReaderHandle, const char*) {
    return 0;
}
std::int32_t Status(ReaderHandle, char* text) {
    if (AnyZero(reinterpret_cast<const std::uint8_t*>(text), 5)) {
        return -2;
    }
    // Ten digits and the terminator, so the buffer must hold 11 bytes although only the first five
    // are tested.
    std::memcpy(text, "2003100901", 11);
    return 0;
}

}  // namespace

StubCard& Card() {
    // Created on first use and shared by the whole program, because the exported functions are
    // plain functions with no object to carry their state.
    static StubCard card;
    return card;
}

CorvexExports StubCorvexExports() {
    // The functions are matched to the table by position, so their order must follow that of
    // CorvexExports.
    return CorvexExports{Init, Exit,  CardCall, LoadKey, LoadKeyHex, Authenticate,
                         Read, Write, WriteHex, Beep,    SetTime,    Status};
}

}  // namespace cardkit::test
