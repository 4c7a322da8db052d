// SPDX-License-Identifier: MIT
#include "emulator/faults.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace rfenc::emu {
namespace {

// Turns a fault list into a FaultPlan and applies that plan to outgoing replies. Parse cuts the
// text at commas and ParseItem checks each piece against kNames, so one bad item rejects the whole
// list. Apply then walks kOrder rather than the order of the text, and leaves the
// protocol-specific damage to the hooks in FaultForms.
struct FaultName {
    std::string_view name;
    FaultType type;
    int defaultValue;
};

constexpr FaultName kNames[] = {
    {"drop", FaultType::kDrop, 0},         {"corrupt", FaultType::kCorrupt, 0},
    {"truncate", FaultType::kTruncate, 1}, {"delay", FaultType::kDelay, 300},
    {"kind", FaultType::kWrongKind, 15},   {"stray", FaultType::kStray, 2},
};

// Application order within one reply.
constexpr FaultType kOrder[] = {FaultType::kWrongKind, FaultType::kCorrupt, FaultType::kTruncate,
                                FaultType::kStray,     FaultType::kDrop,    FaultType::kDelay};

// Accepts the text only when digits fill it completely: from_chars stops quietly at the first
// other character, so "12x" is caught by comparing end with the end of the text. A number too
// large for unsigned is caught through ec.
std::optional<unsigned> ParseNumber(std::string_view text, unsigned max) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<Fault> ParseItem(std::string_view item, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Fault> {
        if (error != nullptr) {
            *error = "bad fault '" + std::string(item) + "': " + why;
        }
        return std::nullopt;
    };
    // Splits at the last '@', then the head at its first '='. For "delay=50@4" this gives name
    // "delay", value text "50" and reply number "4".
    std::size_t at = item.rfind('@');
    if (at == std::string_view::npos) {
        return fail("expected NAME[=VALUE]@N");
    }
    std::string_view head = item.substr(0, at);
    std::string_view where = item.substr(at + 1);
    std::string_view name = head;
    std::optional<std::string_view> valueText;
    if (std::size_t eq = head.find('='); eq != std::string_view::npos) {
        name = head.substr(0, eq);
        valueText = head.substr(eq + 1);
    }
    auto known = std::find_if(std::begin(kNames), std::end(kNames),
                              [&](const FaultName& n) { return n.name == name; });
    if (known == std::end(kNames)) {
        return fail("unknown fault name");
    }
    Fault fault{known->type, known->defaultValue, false, 0};
    if (valueText) {
        // Even "drop=0@3" is refused, since the presence of a value counts and not its size.
        if (fault.type == FaultType::kDrop || fault.type == FaultType::kCorrupt) {
            return fail("this fault takes no value");
        }
        auto value = ParseNumber(*valueText, 60000);
        if (!value) {
            return fail("value must be a number from 0 to 60000");
        }
        fault.value = static_cast<int>(*value);
        // Lets a wrongKind hook tell a written "kind=15" from the default 15.
        fault.hasValue = true;
    }
    if (where != "*") {
        auto n = ParseNumber(where, 1000000);
        // Zero must be refused because Fault::reply uses 0 for "*"; "drop@0" would otherwise drop
        // every reply.
        if (!n || *n == 0) {
            return fail("reply number must be * or a number from 1");
        }
        fault.reply = *n;
    }
    return fault;
}

}  // namespace

std::optional<FaultPlan> FaultPlan::Parse(std::string_view text, std::string* error) {
    FaultPlan plan;
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        // Empty items are skipped, so a trailing or doubled comma is harmless and an empty text
        // gives an empty plan.
        if (item.empty()) {
            continue;
        }
        auto fault = ParseItem(item, error);
        if (!fault) {
            return std::nullopt;
        }
        plan.faults_.push_back(*fault);
    }
    return plan;
}

void FaultPlan::Apply(unsigned n, Reply& reply, const FaultForms& forms) const {
    // The outer loop fixes the order between types; faults of one type run in list order and add
    // up, so two delays of 300 wait 600 ms.
    for (FaultType type : kOrder) {
        for (const Fault& fault : faults_) {
            if (fault.type != type || (fault.reply != 0 && fault.reply != n)) {
                continue;
            }
            Bytes& bytes = reply.bytes;
            switch (type) {
                case FaultType::kWrongKind:
                    if (forms.wrongKind) {
                        forms.wrongKind(bytes, fault);
                    }
                    break;
                case FaultType::kCorrupt:
                    if (forms.corrupt) {
                        forms.corrupt(bytes);
                    }
                    break;
                case FaultType::kTruncate:
                    // The cut is limited to the reply's size, because the unsigned subtraction
                    // would wrap: truncate=5 on a 3-byte reply leaves 0 bytes.
                    bytes.resize(bytes.size() -
                                 std::min(bytes.size(), static_cast<std::size_t>(fault.value)));
                    break;
                case FaultType::kStray:
                    bytes.insert(bytes.begin(), static_cast<std::size_t>(fault.value), kStrayByte);
                    break;
                case FaultType::kDrop:
                    // Comes after the stray bytes, so these vanish too. A delay on the same reply
                    // is still added and holds up the sender.
                    bytes.clear();
                    break;
                case FaultType::kDelay:
                    reply.delay += std::chrono::milliseconds(fault.value);
                    break;
            }
        }
    }
}

}  // namespace rfenc::emu
