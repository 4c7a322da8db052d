// SPDX-License-Identifier: MIT
// The per-install secret token every client presents: 32 random bytes from the operating system
// as 64 hex digits, in a file only its owner may read. The token itself is handed to callers that
// print it for the administrator (rfencd token) or compare with it; it is never logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rfencd {

inline constexpr std::size_t kTokenRandomBytes = 32;

// A token as a file may hold it: 43 to 128 characters of hex or base64url ([0-9A-Za-z_-]).
bool TokenTextValid(std::string_view text);

// A new token (64 hex digits), or nothing with the reason.
std::optional<std::string> NewToken(std::string* error);

enum class TokenFileStatus { kRead, kMissing, kRefused };

struct TokenFile {
    TokenFileStatus status = TokenFileStatus::kRefused;
    std::string token;  // with kRead
    std::string error;  // with kMissing or kRefused: for the administrator, never the token
};

// Reads the token file: refused when others than its owner may read it, or when it holds no
// valid token.
TokenFile ReadTokenFile(const std::string& path);

// Writes a new token to `path` (mode 0600; its folder made, 0700, when missing) and returns it;
// the owner of a file it replaces is kept.
std::optional<std::string> WriteNewToken(const std::string& path, std::string* error);

// The token file's token, a new one written first when there is no file yet (*created says so).
std::optional<std::string> LoadOrCreateToken(const std::string& path, bool* created,
                                             std::string* error);

}  // namespace rfencd
