// SPDX-License-Identifier: MIT
// Looking for keys in text that must not hold them (traces, tool output).
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace trace_test {

// Every way a key's bytes could show in a trace line: as hex text, as spaced hex bytes, and as
// the hex digits a serial frame carries them in (spaced byte values, with and without the
// even-parity bit 7), in either case of hex text. Three bytes in a row of any of them count.
inline std::vector<std::string> KeyForms(const std::vector<std::uint8_t>& key) {
    static const char* digits = "0123456789ABCDEF";
    auto hex = [](std::uint8_t b) { return std::string{digits[b >> 4], digits[b & 0x0F]}; };
    std::vector<std::string> forms;
    for (std::size_t start = 0; start + 3 <= key.size(); ++start) {
        std::string text;
        std::string spaced;
        std::string wire;
        std::string wireParity;
        for (std::size_t i = start; i < start + 3; ++i) {
            text += hex(key[i]);
            spaced += (i == start ? "" : " ") + hex(key[i]);
            for (const char c : hex(key[i])) {
                const auto plain = static_cast<std::uint8_t>(c);
                const auto parity =
                    static_cast<std::uint8_t>(std::popcount(plain) % 2 != 0 ? plain | 0x80 : plain);
                wire += (wire.empty() ? "" : " ") + hex(plain);
                wireParity += (wireParity.empty() ? "" : " ") + hex(parity);
            }
        }
        std::string lower = text;
        for (char& c : lower) {
            c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        }
        forms.insert(forms.end(), {text, lower, spaced, wire, wireParity});
    }
    return forms;
}

// A failure message naming the key form found in `text`, or "" when there is none.
inline std::string KeyShown(const std::string& text, const std::vector<std::uint8_t>& key) {
    for (const std::string& form : KeyForms(key)) {
        if (text.find(form) != std::string::npos) {
            return "key bytes shown as '" + form + "'";
        }
    }
    return "";
}

// Lines holding `mark` but not `note`.
inline std::vector<std::string> LinesWithoutNote(const std::string& text, const std::string& mark,
                                                 const std::string& note) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        if (line.find(mark) != std::string::npos && line.find(note) == std::string::npos) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace trace_test
