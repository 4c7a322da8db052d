// SPDX-License-Identifier: MIT
#include "tools/rfencd/server/static_page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace rfencd {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPathLength = 256;

bool PathCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '/' || c == '.' || c == '-' ||
           c == '_';
}

// The path's segments, or nothing when one is empty inside, ".", "..", or hidden.
std::optional<fs::path> RelativePath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.size() > kMaxPathLength ||
        !std::all_of(path.begin(), path.end(), PathCharacter)) {
        return std::nullopt;
    }
    std::string relative(path.substr(1));
    if (relative.empty() || relative.back() == '/') {
        relative += "index.html";
    }
    fs::path result;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string_view segment = std::string_view(relative).substr(start, end - start);
        if (segment.empty() || segment.front() == '.') {
            return std::nullopt;
        }
        result /= std::string(segment);
        start = end + 1;
    }
    return result;
}

bool Inside(const fs::path& root, const fs::path& file) {
    const auto [rootEnd, fileAt] =
        std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return rootEnd == root.end() && fileAt != file.end();
}

}  // namespace

std::string_view ContentTypeFor(std::string_view fileName) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
    }};
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos) {
        std::string extension(fileName.substr(dot));
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const auto& [suffix, type] : kTypes) {
            if (extension == suffix) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

std::optional<PageFile> FindPageFile(const std::string& pageDir, std::string_view target) {
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    const auto relative = RelativePath(path);
    if (!relative || pageDir.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::path root = fs::canonical(pageDir, error);
    if (error) {
        return std::nullopt;
    }
    // Every link resolved: a link inside the folder that points out of it serves nothing.
    const fs::path file = fs::canonical(root / *relative, error);
    if (error || !Inside(root, file) || !fs::is_regular_file(file, error) || error) {
        return std::nullopt;
    }
    const auto size = fs::file_size(file, error);
    if (error || size > kMaxPageFileBytes) {
        return std::nullopt;
    }
    std::ifstream stream(file, std::ios::binary);
    PageFile page;
    page.body.resize(static_cast<std::size_t>(size));
    if (!stream.read(page.body.data(), static_cast<std::streamsize>(page.body.size()))) {
        return std::nullopt;
    }
    page.contentType = std::string(ContentTypeFor(file.filename().string()));
    return page;
}

}  // namespace rfencd
