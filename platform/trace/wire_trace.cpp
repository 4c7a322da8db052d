// SPDX-License-Identifier: MIT
#include "platform/trace/wire_trace.h"

#include <memory>

#include "platform/trace/trace_sink.h"

namespace rfenc::trace {

namespace detail {
// Decides once whether tracing is on, then turns each event into a text line for the sink. The
// state starts as unread; the first On() to see that calls ReadSettingOnce, where Holder() opens
// the sink and sets the state to on or off. Emit checks On() again, builds the line with
// FormatLine and writes it through the same holder. The Append functions only add to the caller's
// string, so they can be chained inside the compose step of Line.
constinit std::atomic<int> gState{kUnread};
}  // namespace detail

namespace {

// The process's one sink. It closes when the library is unloaded; the trace is off from then on.
struct SinkHolder {
    std::unique_ptr<TraceSink> sink;

    SinkHolder() : sink(TraceSink::Open(ReadTraceSetting())) {
        // The release store pairs with the acquire load in On().
        detail::gState.store(sink ? detail::kOn : detail::kOff, std::memory_order_release);
    }
    // This body runs before the sink member is destroyed, so a later Emit stops at On().
    ~SinkHolder() { detail::gState.store(detail::kOff, std::memory_order_release); }
    SinkHolder(const SinkHolder&) = delete;
    SinkHolder& operator=(const SinkHolder&) = delete;
};

SinkHolder& Holder() {
    // Built on first use; concurrent first callers wait for the one construction.
    static SinkHolder holder;
    return holder;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

namespace detail {

bool ReadSettingOnce() noexcept {
    try {
        return Holder().sink != nullptr;
    } catch (...) {
        // No trace rather than a failed call: the setting is not read again.
        gState.store(kOff, std::memory_order_release);
        return false;
    }
}

}  // namespace detail

void Emit(std::string_view library, char mark, std::string_view text) noexcept {
    if (!On()) {
        return;
    }
    try {
        if (TraceSink* sink = Holder().sink.get(); sink != nullptr) {
            sink->Write(FormatLine(MonotonicMicroseconds(), library, mark, text));
        }
    } catch (...) {
    }
}

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes) {
    out.reserve(out.size() + bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            out.push_back(' ');
        }
        out.push_back(kHexDigits[bytes[i] >> 4u]);
        out.push_back(kHexDigits[bytes[i] & 0x0Fu]);
    }
}

void AppendMaskedHex(std::string& out, std::span<const std::uint8_t> bytes,
                     const std::vector<bool>& secret) {
    bool inSecret = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Flags match bytes by index; bytes past the end of the flags are shown.
        const bool hidden = i < secret.size() && secret[i];
        // One mask covers the whole run, which also hides its length: 10 AA BB 83 with the middle
        // two flagged gives "10 ****** 83".
        if (hidden && inSecret) {
            continue;
        }
        inSecret = hidden;
        if (i != 0) {
            out.push_back(' ');
        }
        if (hidden) {
            out += kMasked;
        } else {
            AppendHex(out, bytes.subspan(i, 1));
        }
    }
}

void AppendMaskedText(std::string& out, std::span<const std::uint8_t> chars,
                      const std::vector<bool>& secret) {
    bool inSecret = false;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const bool hidden = i < secret.size() && secret[i];
        if (hidden) {
            if (!inSecret) {
                out += kMasked;
            }
            inSecret = true;
            continue;
        }
        inSecret = false;
        // 0xB1 becomes '1'; a control byte such as 0x10 becomes '.'.
        const auto c = static_cast<char>(chars[i] & 0x7Fu);
        out.push_back(c >= 0x20 && c < 0x7F ? c : '.');
    }
}

bool AnySecret(const std::vector<bool>& secret) {
    for (const bool hidden : secret) {
        if (hidden) {
            return true;
        }
    }
    return false;
}

void AppendMaskedNote(std::string& out, const std::vector<bool>& secret) {
    if (AnySecret(secret)) {
        out += ' ';
        out += kMaskedNote;
    }
}

bool IsSectorTrailer(unsigned block) {
    // Blocks 3 and 127 are trailers, and so is 143; 131 is not. 128 is a multiple of 16, so the
    // plain remainder still fits the large sectors.
    return block < 128 ? block % 4 == 3 : block % 16 == 15;
}

bool IsTrailerKeyByte(std::size_t offsetInBlock) {
    // Bytes 6 to 9 lie between the two keys and stay visible.
    return offsetInBlock < 6 || (offsetInBlock >= 10 && offsetInBlock < 16);
}

void AppendResult(std::string& out, long long result) {
    out += " -> result " + std::to_string(result);
}

void AppendHexValue(std::string& out, std::uint64_t value, int digits) {
    out += "0x";
    int shown = 16;
    // Drops leading zeros only down to the minimum width: 0x12345 with digits 4 keeps five digits,
    // and 0 gives "0x0000".
    while (shown > digits && ((value >> (4 * (shown - 1))) & 0x0Fu) == 0) {
        --shown;
    }
    for (int i = shown - 1; i >= 0; --i) {
        out.push_back(kHexDigits[(value >> (4 * i)) & 0x0Fu]);
    }
}

std::string FormatLine(std::uint64_t monotonicMicroseconds, std::string_view library, char mark,
                       std::string_view text) {
    const std::uint64_t micros = monotonicMicroseconds % 1000u;
    std::string line = std::to_string(monotonicMicroseconds / 1000u);
    line.push_back('.');
    // Three fixed digits keep leading zeros: 5007 us prints as "5.007".
    line.push_back(static_cast<char>('0' + micros / 100u));
    line.push_back(static_cast<char>('0' + micros / 10u % 10u));
    line.push_back(static_cast<char>('0' + micros % 10u));
    line.push_back(' ');
    line += library;
    line.push_back(' ');
    line.push_back(mark);
    if (!text.empty()) {
        line.push_back(' ');
        line += text;
    }
    line.push_back('\n');
    return line;
}

}  // namespace rfenc::trace
