// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/params.h"

#include <algorithm>

#include "tools/cardkit/card/card_template.h"
#include "tools/cardkit/text/hex.h"
#include "tools/cardkit/text/wipe.h"

namespace rfencd {

namespace {

constexpr std::size_t kMostKeysNamed = 16;

Failure Invalid(std::string message) {
    return Failure{code::kInvalidParams, std::move(message)};
}

std::optional<std::int64_t> WholeNumber(const Json& value) {
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(INT64_MAX)
                   ? std::nullopt
                   : std::optional<std::int64_t>(static_cast<std::int64_t>(number));
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (number >= -1e15 && number <= 1e15 &&
            number == static_cast<double>(static_cast<std::int64_t>(number))) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

std::optional<Failure> NumberIn(const Json& value, const std::string& where, std::int64_t low,
                                std::int64_t high, std::int64_t* out) {
    const auto number = WholeNumber(value);
    if (!number || *number < low || *number > high) {
        return Invalid(where + " must be a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high));
    }
    *out = *number;
    return std::nullopt;
}

std::optional<Failure> Boolean(const Json& value, const std::string& where, bool* out) {
    if (!value.is_boolean()) {
        return Invalid(where + " must be true or false");
    }
    *out = value.get<bool>();
    return std::nullopt;
}

// A key reference: a name of the key file, or 12 hex digits (a key itself, when allowed).
std::optional<Failure> ReadKeyRef(const Json& value, const std::string& where,
                                  const ParamLimits& limits, KeyChoice* keys) {
    if (!value.is_string()) {
        return Invalid(where + " must be the name of a key (a string)");
    }
    const auto& text = value.get_ref<const std::string&>();
    KeyRef ref;
    if (cardkit::IsKeyName(text)) {
        ref.name = text;
    } else if (auto key = cardkit::ParseHexArray<cardkit::kKeySize>(text)) {
        if (!limits.allowInlineKeys) {
            return Failure{code::kNotAllowed,
                           where +
                               " holds a key, and the administrator has not allowed keys in "
                               "requests: name a key of the service's key file instead"};
        }
        ref.key = *key;
        cardkit::WipeAll(*key);
    } else {
        return Invalid(where + " is no key name (" + cardkit::kKeyNameRule + ")" +
                       (limits.allowInlineKeys ? " and no key of 12 hex digits" : ""));
    }
    keys->refs.push_back(std::move(ref));
    return std::nullopt;
}

std::optional<Failure> ReadMember(const std::string& name, const Json& value,
                                  const ParamLimits& limits, RequestParams* out) {
    const std::string where = "params." + name;
    std::int64_t number = 0;
    if (name == "encoder") {
        if (!value.is_string() || !cardkit::IsKeyName(value.get_ref<const std::string&>())) {
            return Invalid(where + " must be the name of a configured encoder");
        }
        out->encoder = value.get<std::string>();
    } else if (name == "deadlineMs") {
        if (auto failure = NumberIn(value, where, 1, limits.maxDeadline.count(), &number)) {
            return failure;
        }
        out->deadline = Milliseconds(number);
    } else if (name == "block") {
        if (auto failure = NumberIn(value, where, 0, cardkit::kBlocks - 1, &number)) {
            return failure;
        }
        out->block = static_cast<int>(number);
    } else if (name == "data") {
        auto data =
            value.is_string()
                ? cardkit::ParseHexArray<cardkit::kBlockSize>(value.get_ref<const std::string&>())
                : std::nullopt;
        if (!data) {
            return Invalid(where + " must be 32 hex digits (the 16 bytes of a block)");
        }
        out->data = *data;
        cardkit::WipeAll(*data);
    } else if (name == "key") {
        return ReadKeyRef(value, where, limits, &out->keys);
    } else if (name == "keys") {
        if (!value.is_array() || value.empty() || value.size() > kMostKeysNamed) {
            return Invalid(where + " must be a list of 1 to " + std::to_string(kMostKeysNamed) +
                           " key names");
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto failure = ReadKeyRef(value[i], where + "[" + std::to_string(i) + "]", limits,
                                          &out->keys)) {
                return failure;
            }
        }
    } else if (name == "transportKey") {
        return Boolean(value, where, &out->keys.transportKey);
    } else if (name == "keyType") {
        if (value == "A" || value == "B") {
            out->keyType = value == "A" ? cardkit::KeyType::kA : cardkit::KeyType::kB;
        } else {
            return Invalid(where + " must be \"A\" or \"B\"");
        }
    } else if (name == "template") {
        if (value.is_object()) {
            out->templateValue = &value;
        } else if (value.is_string() && cardkit::IsKeyName(value.get_ref<const std::string&>()) &&
                   value.get_ref<const std::string&>().front() != '.') {
            out->templateName = value.get<std::string>();
        } else {
            return Invalid(where +
                           " must be a card template (an object) or the name of one of the "
                           "service's templates (letters, digits, '_', '-', '.'; no path)");
        }
    } else if (name == "force") {
        return Boolean(value, where, &out->force);
    } else if (name == "units") {
        if (auto failure = NumberIn(value, where, 1, 255, &number)) {
            return failure;
        }
        out->units = static_cast<int>(number);
    } else if (name == "number") {
        if (auto failure = NumberIn(value, where, 0, 9999999, &number)) {
            return failure;
        }
        out->number = static_cast<std::int32_t>(number);
    } else if (name == "code") {
        auto code = value.is_string()
                        ? cardkit::ParseHexArray<3>(value.get_ref<const std::string&>())
                        : std::nullopt;
        if (!code) {
            return Invalid(where + " must be 6 hex digits (3 bytes)");
        }
        out->lockCode = *code;
    } else if (name == "plain") {
        return Boolean(value, where, &out->plain);
    } else if (name == "ms") {
        if (auto failure = NumberIn(value, where, 1, limits.maxLease.count(), &number)) {
            return failure;
        }
        out->leaseTime = Milliseconds(number);
    } else if (name == "events") {
        if (!value.is_array() || value.empty()) {
            return Invalid(where + " must be a list of event names");
        }
        for (const Json& event : value) {
            const auto known = std::find_if(std::begin(kEventNames), std::end(kEventNames),
                                            [&](std::string_view n) { return event == n; });
            if (known == std::end(kEventNames)) {
                return Invalid(where +
                               ": no event of that name (card.placed, card.removed, "
                               "encoder.lost, encoder.back, lease.changed)");
            }
            out->events.emplace_back(*known);
        }
    }
    return std::nullopt;
}

// Overwrites every string in a JSON value (no recursion: the value's depth is the client's).
void WipeStrings(Json& root) {
    std::vector<Json*> pending{&root};
    while (!pending.empty()) {
        Json* value = pending.back();
        pending.pop_back();
        if (value->is_string()) {
            cardkit::WipeAll(value->get_ref<std::string&>());
        } else if (value->is_structured()) {
            for (auto& child : *value) {
                pending.push_back(&child);
            }
        }
    }
}

}  // namespace

RequestParams::~RequestParams() {
    if (data) {
        cardkit::WipeAll(*data);
    }
    WipeStrings(raw);
}

std::vector<std::string> MemberNames(std::string_view members) {
    std::vector<std::string> names;
    while (!members.empty()) {
        const auto end = std::min(members.find(' '), members.size());
        std::string_view word = members.substr(0, end);
        members.remove_prefix(std::min(end + 1, members.size()));
        if (!word.empty() && word.back() == '!') {
            word.remove_suffix(1);
        }
        if (!word.empty()) {
            names.emplace_back(word);
        }
    }
    return names;
}

std::optional<Failure> ReadParams(std::string_view methodName, std::string_view members,
                                  Json params, const ParamLimits& limits, RequestParams* out) {
    if (params.is_null()) {
        params = Json::object();
    }
    if (!params.is_object()) {
        return Invalid("params must be an object of named members");
    }
    out->raw = std::move(params);
    std::vector<std::string> taken = MemberNames(members);
    taken.emplace_back("deadlineMs");
    for (const auto& [name, value] : out->raw.items()) {
        if (std::find(taken.begin(), taken.end(), name) == taken.end()) {
            std::string list;
            for (std::size_t i = 0; i + 1 < taken.size(); ++i) {
                list += (list.empty() ? "" : ", ") + taken[i];
            }
            return Invalid("params." + (cardkit::IsKeyName(name) ? name : std::string("?")) + ": " +
                           std::string(methodName) + " takes no such member" +
                           (list.empty() ? std::string(" (it takes none but deadlineMs)")
                                         : " (it takes " + list + ", deadlineMs)"));
        }
        if (auto failure = ReadMember(name, value, limits, out)) {
            return failure;
        }
    }
    for (std::string_view rest = members; !rest.empty();) {
        const auto end = std::min(rest.find(' '), rest.size());
        const std::string_view word = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!word.empty() && word.back() == '!' &&
            !out->raw.contains(std::string(word.substr(0, word.size() - 1)))) {
            return Invalid("params." + std::string(word.substr(0, word.size() - 1)) +
                           " is missing (" + std::string(methodName) + " needs it)");
        }
    }
    return std::nullopt;
}

}  // namespace rfencd
