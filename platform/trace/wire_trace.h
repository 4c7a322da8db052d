// SPDX-License-Identifier: MIT
// The wire trace of the encoder libraries. Off unless the environment variable RFENC_TRACE is set
// when the library first looks (its first traced event); then one line per event goes to stderr
// (RFENC_TRACE=stderr) or is appended to a file (any other value: a path, created with mode 0600).
// "", "0" and "off" leave it off.
//
//   <monotonic ms>.<us> <library> <mark> <text>
//   8812345.123 corvex > 10 83 81 | code 1 (detect card)
//
// Marks: '>' bytes sent to the device, '<' bytes received from it, '-' an event of the link
// (open, settings, purge, resync, drain), '!' a failure, why, and the result it gives.
//
// Each library links its own copy, so no state is shared between libraries; a line is written
// whole with one write, so the lines of two libraries in one file never mix. Nothing here fails
// visibly: a line that cannot be built or written is lost, and the caller's result stays as it is.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rfenc::trace {

inline constexpr char kToDevice = '>';
inline constexpr char kFromDevice = '<';
inline constexpr char kEvent = '-';
inline constexpr char kFailure = '!';

// Stands for secret bytes (key bytes, and the check bytes computed from them) in a line; a line
// holding it ends with kMaskedNote.
inline constexpr std::string_view kMasked = "******";
inline constexpr std::string_view kMaskedNote = "(key bytes masked)";

namespace detail {
inline constexpr int kUnread = 0;
inline constexpr int kOff = 1;
inline constexpr int kOn = 2;
extern constinit std::atomic<int> gState;
// Reads RFENC_TRACE and opens the sink, once per process; true when the trace is on.
bool ReadSettingOnce() noexcept;
}  // namespace detail

// Whether the trace is on: once the setting has been read, one load of a flag.
inline bool On() noexcept {
    const int state = detail::gState.load(std::memory_order_acquire);
    return state == detail::kOn || (state == detail::kUnread && detail::ReadSettingOnce());
}

// Writes one line with the current monotonic time. Does nothing when the trace is off.
void Emit(std::string_view library, char mark, std::string_view text) noexcept;

// Builds the text with compose(std::string&) and emits it; anything that goes wrong on the way
// (running out of memory included) only loses the line.
template <typename Compose>
void Line(std::string_view library, char mark, Compose&& compose) noexcept {
    if (!On()) {
        return;
    }
    try {
        std::string text;
        compose(text);
        Emit(library, mark, text);
    } catch (...) {
    }
}

// "10 83 81": bytes as upper-case hex pairs separated by single spaces.
void AppendHex(std::string& out, std::span<const std::uint8_t> bytes);
// As AppendHex, with each run of secret bytes (secret[i] set) shown once as kMasked.
void AppendMaskedHex(std::string& out, std::span<const std::uint8_t> bytes,
                     const std::vector<bool>& secret);
// Characters of a hex-text frame as text (bit 7 dropped, anything unprintable as '.'), with each
// run of secret ones shown once as kMasked.
void AppendMaskedText(std::string& out, std::span<const std::uint8_t> chars,
                      const std::vector<bool>& secret);
// Whether any flag is set.
bool AnySecret(const std::vector<bool>& secret);
// " (key bytes masked)" when any flag is set: the end of a line that masked bytes.
void AppendMaskedNote(std::string& out, const std::vector<bool>& secret);

// Where a card keeps its keys: the last block of each sector (blocks 0-127 form sectors of 4
// blocks, 128-255 sectors of 16) holds key A in its bytes 0-5 and key B in bytes 10-15.
bool IsSectorTrailer(unsigned block);
bool IsTrailerKeyByte(std::size_t offsetInBlock);

// " -> result -1": the end of a failure's line, the result the call gives.
void AppendResult(std::string& out, long long result);

// "0x4483": a value in upper-case hex with at least `digits` digits.
void AppendHexValue(std::string& out, std::uint64_t value, int digits);

// The whole line Emit writes, newline included: "8812345.123 corvex > 10 83 81\n".
std::string FormatLine(std::uint64_t monotonicMicroseconds, std::string_view library, char mark,
                       std::string_view text);

}  // namespace rfenc::trace
