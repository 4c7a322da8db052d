// SPDX-License-Identifier: MIT
#include "platform/trace/trace_sink.h"

namespace rfenc::trace {

namespace {

constexpr char kMaxBytesVariable[] = "RFENC_TRACE_MAX_BYTES";

}  // namespace

// Compares exactly, case included: "OFF" is taken as a file path.
bool SettingIsOff(std::string_view setting) {
    return setting.empty() || setting == "0" || setting == "off";
}

std::optional<std::uint64_t> ParseTraceMaxBytes(std::string_view text) {
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                unit = 1024u;
                break;
            case 'M':
            case 'm':
                unit = 1024u * 1024u;
                break;
            case 'G':
            case 'g':
                unit = 1024u * 1024u * 1024u;
                break;
            default:
                break;
        }
        if (unit != 1) {
            text.remove_suffix(1);
        }
    }
    constexpr int kMaxDigits = 12;  // far beyond any file, far below an overflow
    if (text.empty() || text.size() > kMaxDigits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10u + static_cast<std::uint64_t>(c - '0');
    }
    if (value == 0) {
        return 0;  // no limit
    }
    value *= unit;
    return value < kMinTraceMaxBytes ? kMinTraceMaxBytes : value;
}

std::uint64_t TraceMaxBytes() {
    const std::string text = detail::ReadEnvironment(kMaxBytesVariable);
    if (text.empty()) {
        return kDefaultTraceMaxBytes;
    }
    if (const auto parsed = ParseTraceMaxBytes(text)) {
        return *parsed;
    }
    detail::Complain(
        std::string(kMaxBytesVariable) + "=" + text +
        " is not a size (bytes, or a number with K, M or G); the trace rolls over at " +
        std::to_string(kDefaultTraceMaxBytes) + " bytes");
    return kDefaultTraceMaxBytes;
}

std::string ReadTraceSetting() {
    return detail::ReadEnvironment("RFENC_TRACE");
}

bool TraceSink::MustRollOver(std::uint64_t size, std::size_t lineBytes) const {
    // An empty file takes the line whatever its length: rolling it over would gain nothing.
    return owned_ && maxBytes_ != 0 && size != 0 && size + lineBytes > maxBytes_;
}

namespace detail {

void Complain(std::string_view text) noexcept {
    try {
        std::string line = "rfenc wire trace: ";
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            line.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
        }
        line.push_back('\n');
        WriteStandardError(line);
    } catch (...) {
    }
}

}  // namespace detail

}  // namespace rfenc::trace
