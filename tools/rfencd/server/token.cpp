// SPDX-License-Identifier: MIT
#include "tools/rfencd/server/token.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>

#include "tools/rfencd/server/os_files.h"

namespace rfencd {

namespace {

constexpr std::size_t kTokenFileLimit = 4096;

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.pop_back();
    }
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0) {
        ++start;
    }
    return text.substr(start);
}

void Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

}  // namespace

bool TokenTextValid(std::string_view text) {
    return text.size() >= 43 && text.size() <= 128 &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
           });
}

std::optional<std::string> NewToken(std::string* error) {
    std::array<std::uint8_t, kTokenRandomBytes> bytes{};
    if (!FillRandom(bytes, error)) {
        return std::nullopt;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const std::uint8_t byte : bytes) {
        token.push_back(kDigits[byte >> 4]);
        token.push_back(kDigits[byte & 0x0F]);
    }
    bytes.fill(0);
    return token;
}

TokenFile ReadTokenFile(const std::string& path) {
    TokenFile result;
    bool missing = false;
    auto content = ReadWholeFile(path, kTokenFileLimit, &missing, &result.error);
    if (!content) {
        result.status = missing ? TokenFileStatus::kMissing : TokenFileStatus::kRefused;
        return result;
    }
    if (const auto open = OpenToOthers(path)) {
        Wipe(*content);
        result.error = "the token file " + *open;
        return result;
    }
    std::string token = Trimmed(std::move(*content));
    if (!TokenTextValid(token)) {
        Wipe(token);
        result.error = "the token file " + path +
                       " holds no valid token (64 hex digits); make one with rfencd token --new";
        return result;
    }
    result.status = TokenFileStatus::kRead;
    result.token = std::move(token);
    return result;
}

std::optional<std::string> WriteNewToken(const std::string& path, std::string* error) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !MakeFolders(folder.string(), 0700, error)) {
        return std::nullopt;
    }
    auto token = NewToken(error);
    if (!token) {
        return std::nullopt;
    }
    if (!WriteWholeFile(path, *token + "\n", 0600, error)) {
        Wipe(*token);
        return std::nullopt;
    }
    return token;
}

std::optional<std::string> LoadOrCreateToken(const std::string& path, bool* created,
                                             std::string* error) {
    *created = false;
    TokenFile file = ReadTokenFile(path);
    if (file.status == TokenFileStatus::kRead) {
        return std::move(file.token);
    }
    if (file.status == TokenFileStatus::kRefused) {
        *error = file.error;
        return std::nullopt;
    }
    auto token = WriteNewToken(path, error);
    *created = token.has_value();
    return token;
}

}  // namespace rfencd
