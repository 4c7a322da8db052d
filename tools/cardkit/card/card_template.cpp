// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/card_template.h"

#include <algorithm>
#include <cctype>

#include "tools/cardkit/text/wipe.h"

namespace cardkit {

std::vector<std::string> KeyNamesIn(const CardTemplate& card) {
    std::vector<std::string> names;
    for (const auto& trailer : card.trailers) {
        if (!trailer) {
            continue;
        }
        for (const std::string* name : {&trailer->keyA, &trailer->keyB}) {
            if (std::find(names.begin(), names.end(), *name) == names.end()) {
                names.push_back(*name);
            }
        }
    }
    return names;
}

bool IsKeyName(std::string_view name) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    };
    if (name.empty() || name.size() > kMaxKeyNameLength ||
        !std::all_of(name.begin(), name.end(), allowed)) {
        return false;
    }
    return !HoldsKeyDigits(name);
}

bool HoldsKeyDigits(std::string_view text) {
    std::size_t run = 0;
    for (const char c : text) {
        run = std::isxdigit(static_cast<unsigned char>(c)) != 0 ? run + 1 : 0;
        if (run >= 2 * kKeySize) {
            return true;
        }
    }
    return false;
}

NamedKeys::NamedKeys(NamedKeys&& other) noexcept : keys_(std::move(other.keys_)) {
    other.Wipe();
}

NamedKeys& NamedKeys::operator=(NamedKeys&& other) noexcept {
    if (this != &other) {
        Wipe();
        keys_ = std::move(other.keys_);
        other.Wipe();
    }
    return *this;
}

NamedKeys::~NamedKeys() {
    Wipe();
}

void NamedKeys::Wipe() {
    for (auto& [name, key] : keys_) {
        WipeAll(key);
    }
    keys_.clear();
}

void NamedKeys::Set(const std::string& name, const Key& key) {
    keys_[name] = key;
}

const Key* NamedKeys::Find(const std::string& name) const {
    const auto it = keys_.find(name);
    return it == keys_.end() ? nullptr : &it->second;
}

std::vector<std::string> NamedKeys::Names() const {
    std::vector<std::string> names;
    for (const auto& [name, key] : keys_) {
        names.push_back(name);
    }
    return names;
}

}  // namespace cardkit
