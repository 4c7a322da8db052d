// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/key_ring.h"

#include <algorithm>

namespace cardkit {

std::string KeyOrigin::Text() const {
    return line > 0 ? source + " line " + std::to_string(line) : source;
}

KeyCandidate::~KeyCandidate() {
    volatile std::uint8_t* p = key.data();
    for (std::size_t i = 0; i < key.size(); ++i) {
        p[i] = 0;
    }
}

std::string KeyCandidate::Text() const {
    return std::string(type == KeyType::kA ? "key A" : "key B") + " (" + origin.Text() + ")";
}

void KeyRing::Add(int sector, KeyType type, const Key& key, const KeyOrigin& origin) {
    auto& list = keys_[static_cast<std::size_t>(sector)];
    const bool known = std::any_of(list.begin(), list.end(), [&](const KeyCandidate& c) {
        return c.type == type && c.key == key;
    });
    if (!known) {
        list.emplace_back(type, key, origin);
    }
}

void KeyRing::AddEverySector(KeyType type, const Key& key, const KeyOrigin& origin) {
    for (int sector = 0; sector < kSectors; ++sector) {
        Add(sector, type, key, origin);
    }
}

std::vector<KeyCandidate> KeyRing::Candidates(int sector, std::optional<KeyType> only) const {
    std::vector<KeyCandidate> out;
    for (const KeyType type : {KeyType::kA, KeyType::kB}) {
        if (only && *only != type) {
            continue;
        }
        for (const KeyCandidate& c : keys_[static_cast<std::size_t>(sector)]) {
            if (c.type == type) {
                out.push_back(c);
            }
        }
    }
    return out;
}

const KeyCandidate* KeyRing::First(int sector, KeyType type) const {
    for (const KeyCandidate& c : keys_[static_cast<std::size_t>(sector)]) {
        if (c.type == type) {
            return &c;
        }
    }
    return nullptr;
}

bool KeyRing::Empty() const {
    return std::all_of(keys_.begin(), keys_.end(), [](const auto& list) { return list.empty(); });
}

}  // namespace cardkit
