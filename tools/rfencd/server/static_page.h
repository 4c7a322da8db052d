// SPDX-License-Identifier: MIT
// The service's own page: static files under one folder, found by the request's path. A path can
// only name a file inside that folder: it is taken as it is (no decoding of %-escapes, no "." or
// ".." segments, no hidden names, a small set of characters), and the file it names, with every
// symbolic link resolved, must still lie inside the folder and be a regular file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rfencd {

inline constexpr std::size_t kMaxPageFileBytes = 8 * 1024 * 1024;

struct PageFile {
    std::string body;
    std::string contentType;
};

// The file `target` (a request target: the path, a query after '?' ignored) names under
// `pageDir`; a path ending in '/' names its index.html. Nothing when there is none, or the path
// is not one this folder serves.
std::optional<PageFile> FindPageFile(const std::string& pageDir, std::string_view target);

// The Content-Type of a file by its extension (application/octet-stream when not known).
std::string_view ContentTypeFor(std::string_view fileName);

}  // namespace rfencd
