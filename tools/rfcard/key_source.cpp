#include "tools/rfcard/key_source.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "tools/rfcard/hex.h"

namespace rfcard {

namespace {

std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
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

}  // namespace

SectorKeys::~SectorKeys() {
    volatile std::uint8_t* p = keys_.front().data();
    for (std::size_t i = 0; i < sizeof(keys_); ++i) {
        p[i] = 0;
    }
}

std::optional<SectorKeys> ParseKeyFileText(std::string_view text, std::string* error) {
    std::vector<Key> keys;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::string reason;
        const auto key = ParseKey(line, &reason);
        if (!key) {
            *error = "key file line " + std::to_string(lineNumber) + ": " + reason;
            return std::nullopt;
        }
        keys.push_back(*key);
    }
    SectorKeys result;
    if (keys.size() == 1) {
        result.SetAll(keys.front());
    } else if (keys.size() == static_cast<std::size_t>(kSectors)) {
        for (int sector = 0; sector < kSectors; ++sector) {
            result.Set(sector, keys[static_cast<std::size_t>(sector)]);
        }
    } else {
        *error = "key file must hold 1 key (for every sector) or 16 keys (one per sector), found " +
                 std::to_string(keys.size());
        return std::nullopt;
    }
    for (Key& key : keys) {
        key.fill(0);
    }
    return result;
}

std::optional<SectorKeys> ReadKeyFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read key file " + path;
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    auto keys = ParseKeyFileText(text, error);
    std::fill(text.begin(), text.end(), '\0');
    return keys;
}

std::optional<SectorKeys> ParseKeyVariable(std::string_view value, std::string* error) {
    std::string reason;
    const auto key = ParseKey(Trim(value), &reason);
    if (!key) {
        *error = std::string(kKeyEnvironmentVariable) + ": " + reason;
        return std::nullopt;
    }
    SectorKeys keys;
    keys.SetAll(*key);
    return keys;
}

std::optional<SectorKeys> LoadKeys(const std::optional<std::string>& keyFile,
                                   const char* (*getEnv)(const char*), std::string* error) {
    if (keyFile) {
        return ReadKeyFile(*keyFile, error);
    }
    if (const char* value = getEnv(kKeyEnvironmentVariable); value != nullptr && *value != '\0') {
        return ParseKeyVariable(value, error);
    }
    *error = std::string("no key given: use --key-file FILE or set ") + kKeyEnvironmentVariable +
             " to 12 hex digits";
    return std::nullopt;
}

}  // namespace rfcard
