// SPDX-License-Identifier: MIT
#include "tools/cardkit/library/corvex_library.h"

#include <algorithm>
#include <array>
#include <ctime>

#include "tools/cardkit/text/hex.h"

namespace cardkit {

namespace {

bool HasZeroByte(std::span<const std::uint8_t> bytes) {
    return std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end();
}

// Overwrites key material before the memory is given back.
void Wipe(char* text, std::size_t size) {
    volatile char* p = text;
    for (std::size_t i = 0; i < size; ++i) {
        p[i] = 0;
    }
}

template <std::size_t N>
void Wipe(std::array<char, N>& text) {
    Wipe(text.data(), N);
}

void Wipe(std::string& text) {
    Wipe(text.data(), text.size());
}

Outcome FromCode(Step step, std::int32_t code) {
    return code == 0 ? Outcome::Done(step) : Outcome::Failed(step, code);
}

}  // namespace

std::string PcClockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 16> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%y%m%d0%w%H%M", &local);
    return std::string(text.data(), length);
}

CorvexLibrary::CorvexLibrary(const CorvexExports& exports, std::function<std::string()> clockText)
    : exports_(exports), clockText_(clockText ? std::move(clockText) : PcClockText) {}

Outcome CorvexLibrary::Open(int portIndex) {
    const ReaderHandle handle = exports_.rf_init(portIndex, 57600);
    // 0: the port did not open; -3: the library's one link is open already (not by us).
    if (handle == 0 || handle == -3) {
        return Outcome::Failed(Step::kInit, handle);
    }
    handle_ = handle;
    open_ = true;
    return Outcome::Done(Step::kInit, handle);
}

void CorvexLibrary::Close() {
    if (open_) {
        exports_.rf_exit(handle_);
        open_ = false;
    }
}

Outcome CorvexLibrary::DetectCard(CardSerial* serial) {
    std::uint32_t value = 0;
    const std::int32_t code = exports_.rf_card(handle_, 0, &value);
    if (code == 0) {
        // corvex puts the first byte the card sent in the most significant place.
        serial->value = value;
        serial->bytes = {static_cast<std::uint8_t>(value >> 24),
                         static_cast<std::uint8_t>(value >> 16),
                         static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    }
    return FromCode(Step::kCard, code);
}

Outcome CorvexLibrary::LoadKey(KeyType type, int sector, const Key& key) {
    const auto mode = KeyTypeByte(type);
    const auto sectorByte = static_cast<std::uint8_t>(sector);
    // rf_load_key refuses a key with a zero byte; such a key travels as hex text.
    if (!HasZeroByte(key)) {
        return FromCode(Step::kLoadKey,
                        exports_.rf_load_key(handle_, mode, sectorByte, key.data()));
    }
    std::array<char, 2 * kKeySize + 1> text{};
    std::string hex = ToHex(key);
    std::copy(hex.begin(), hex.end(), text.begin());
    const std::int32_t code = exports_.rf_load_key_hex(handle_, mode, sectorByte, text.data());
    Wipe(text);
    Wipe(hex);
    return FromCode(Step::kLoadKey, code);
}

Outcome CorvexLibrary::Authenticate(KeyType type, int sector) {
    return FromCode(
        Step::kAuthenticate,
        exports_.rf_authentication(handle_, KeyTypeByte(type), static_cast<std::uint8_t>(sector)));
}

Outcome CorvexLibrary::ReadBlock(int block, Block* data) {
    // rf_read checks that the first 16 bytes of its buffer are non-zero before it sends, and
    // writes a terminating zero behind the 16 data bytes: 17 bytes, filled with 0xFF.
    std::array<std::uint8_t, kBlockSize + 1> buffer{};
    buffer.fill(0xFF);
    const std::int32_t code =
        exports_.rf_read(handle_, static_cast<std::uint8_t>(block), buffer.data());
    if (code == 0) {
        std::copy_n(buffer.begin(), kBlockSize, data->begin());
    }
    return FromCode(Step::kRead, code);
}

Outcome CorvexLibrary::WriteBlock(int block, const Block& data) {
    const auto blockByte = static_cast<std::uint8_t>(block);
    // rf_write refuses a block with a zero byte; such a block travels as hex text.
    if (!HasZeroByte(data)) {
        return FromCode(Step::kWrite, exports_.rf_write(handle_, blockByte, data.data()));
    }
    std::array<char, 2 * kBlockSize + 1> text{};
    std::string hex = ToHex(data);
    std::copy(hex.begin(), hex.end(), text.begin());
    const std::int32_t code = exports_.rf_write_hex(handle_, blockByte, text.data());
    Wipe(text);  // a trailer carries keys
    Wipe(hex);
    return FromCode(Step::kWrite, code);
}

Outcome CorvexLibrary::Beep(int units) {
    return FromCode(Step::kBeep, exports_.rf_beep(handle_, units));
}

Outcome CorvexLibrary::SetClock(std::string* sent) {
    const std::string text = clockText_();
    const std::int32_t code = exports_.rf_settimehex(handle_, text.c_str());
    if (code == 0) {
        *sent = text;
    }
    return FromCode(Step::kClock, code);
}

Outcome CorvexLibrary::Status(std::string* text) {
    // rf_get_status refuses a buffer whose first 5 bytes hold a zero; it writes 10 characters
    // and a terminating zero.
    std::array<char, 16> buffer{};
    std::fill_n(buffer.begin(), buffer.size() - 1, '?');
    const std::int32_t code = exports_.rf_get_status(handle_, buffer.data());
    if (code == 0) {
        *text = std::string(buffer.data(), 10);
    }
    return FromCode(Step::kStatus, code);
}

}  // namespace cardkit
