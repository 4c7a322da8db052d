// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/key_source.h"

#include <algorithm>
#include <vector>

#include "tools/cardkit/text/hex.h"
#include "tools/cardkit/text/wipe.h"

namespace cardkit {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        while (!line.empty() && IsSpace(line.front())) {
            line.remove_prefix(1);
        }
        std::size_t end = 0;
        while (end < line.size() && !IsSpace(line[end])) {
            ++end;
        }
        if (end > 0) {
            words.push_back(line.substr(0, end));
        }
        line.remove_prefix(end);
    }
    return words;
}

std::optional<Key> ParseKey(std::string_view text, std::string* error) {
    std::string reason;
    auto bytes = ParseHexExact(text, kKeySize, &reason);
    if (!bytes) {
        *error = "not a key of 12 hex digits (" + reason + ")";
        return std::nullopt;
    }
    Key key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    std::fill(bytes->begin(), bytes->end(), std::uint8_t{0});
    return key;
}

// The key lines of a text: (line number, content), skipping blank and '#' lines.
std::vector<std::pair<int, std::string_view>> KeyLines(std::string_view text) {
    std::vector<std::pair<int, std::string_view>> lines;
    int number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        if (!line.empty() && line.front() != '#') {
            lines.emplace_back(number, line);
        }
    }
    return lines;
}

struct LineKeys {
    std::optional<Key> a, b;
};

bool IsZero(const Key& key) {
    return std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

bool AddKeyFileText(std::string_view text, KeyType singleType, const std::string& source,
                    KeyRing* ring, std::string* error, NamedKeys* named) {
    std::vector<std::pair<int, LineKeys>> parsed;
    bool anyNamed = false;
    for (const auto& [number, line] : KeyLines(text)) {
        const std::vector<std::string_view> words = Words(line);
        const auto lineError = [&, number = number](const std::string& reason) {
            *error = source + " line " + std::to_string(number) + ": " + reason;
            return false;
        };
        if (const auto equals = line.find('='); equals != std::string_view::npos) {
            // NAME = KEY: a key a card template names; no key of any sector.
            const std::string_view name = Trim(line.substr(0, equals));
            if (!IsKeyName(name)) {
                return lineError(std::string("not a key name before '=' (") + kKeyNameRule + ")");
            }
            std::string reason;
            auto key = ParseKey(Trim(line.substr(equals + 1)), &reason);
            if (!key) {
                return lineError(reason);
            }
            if (named != nullptr) {
                if (named->Find(std::string(name)) != nullptr) {
                    return lineError("this name is given on an earlier line too");
                }
                named->Set(std::string(name), *key);
            }
            WipeAll(*key);
            anyNamed = true;
            continue;
        }
        if (words.size() > 2) {
            return lineError("more than two keys (a line holds one key, or key A and key B)");
        }
        LineKeys keys;
        std::string reason;
        if (words.size() == 1) {
            const auto key = ParseKey(words[0], &reason);
            if (!key) {
                return lineError(reason);
            }
            (singleType == KeyType::kA ? keys.a : keys.b) = key;
        } else {
            for (std::size_t i = 0; i < 2; ++i) {
                if (words[i] == "-") {
                    continue;
                }
                const auto key = ParseKey(words[i], &reason);
                if (!key) {
                    return lineError(std::string(i == 0 ? "key A: " : "key B: ") + reason);
                }
                (i == 0 ? keys.a : keys.b) = key;
            }
        }
        parsed.emplace_back(number, keys);
    }
    if (parsed.empty() && anyNamed) {
        return true;  // named keys only
    }
    if (parsed.size() != 1 && parsed.size() != static_cast<std::size_t>(kSectors)) {
        *error = source +
                 " must hold 1 key line (for every sector) or 16 (one per sector), found " +
                 std::to_string(parsed.size());
        return false;
    }
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const auto& [number, keys] = parsed[i];
        const KeyOrigin origin{source, number};
        for (const auto& [type, key] :
             {std::pair{KeyType::kA, keys.a}, std::pair{KeyType::kB, keys.b}}) {
            if (!key) {
                continue;
            }
            if (parsed.size() == 1) {
                ring->AddEverySector(type, *key, origin);
            } else {
                ring->Add(static_cast<int>(i), type, *key, origin);
            }
        }
    }
    return true;
}

bool AddKeyListText(std::string_view text, KeyType type, KeyRing* ring, std::string* error) {
    const auto lines = KeyLines(text);
    if (lines.empty()) {
        *error = "key list: no keys in it";
        return false;
    }
    for (const auto& [number, line] : lines) {
        std::string reason;
        const auto key = ParseKey(line, &reason);
        if (!key) {
            *error = "key list line " + std::to_string(number) + ": " + reason;
            return false;
        }
        ring->AddEverySector(type, *key, KeyOrigin{"key list", number});
    }
    return true;
}

void AddDumpKeys(const CardDump& dump, const std::string& source, KeyRing* ring) {
    for (int sector = 0; sector < kSectors; ++sector) {
        const auto index = static_cast<std::size_t>(sector);
        const int trailer = sector * kBlocksPerSector + kBlocksPerSector - 1;
        const bool trailerPresent = dump.present[static_cast<std::size_t>(trailer)];
        const Block block = BlockOf(dump.image, trailer);
        for (const KeyType type : {KeyType::kA, KeyType::kB}) {
            std::optional<Key> key = type == KeyType::kA ? dump.keyA[index] : dump.keyB[index];
            if (!key && trailerPresent) {
                Key fromTrailer{};
                std::copy_n(block.begin() + (type == KeyType::kA ? 0 : 10), kKeySize,
                            fromTrailer.begin());
                key = fromTrailer;
            }
            if (key && !IsZero(*key)) {
                ring->Add(sector, type, *key,
                          KeyOrigin{source + " sector " + std::to_string(sector), 0});
            }
        }
    }
}

bool AddKeyVariable(std::string_view value, KeyType type, const std::string& source, KeyRing* ring,
                    std::string* error) {
    std::string reason;
    const auto key = ParseKey(Trim(value), &reason);
    if (!key) {
        *error = source + ": " + reason;
        return false;
    }
    ring->AddEverySector(type, *key, KeyOrigin{source, 0});
    return true;
}

}  // namespace cardkit
