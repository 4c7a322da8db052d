// SPDX-License-Identifier: MIT
#include "tools/cardkit/text/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/posix/atomic_file.h"
#include "platform/posix/unique_fd.h"

namespace cardkit {

namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

std::string FolderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t limit,
                                         std::string* error) {
    const bool standardInput = path == kStandardStream;
    const std::string name = standardInput ? std::string("standard input") : path;
    const rfenc::os::posix::UniqueFd file(standardInput ? dup(STDIN_FILENO)
                                                        : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        *error = "cannot read " + name + ": " + Reason(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(file.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        *error = "cannot read " + name + ": it is a folder, not a file";
        return std::nullopt;
    }
    std::string content;
    std::vector<char> buffer(4096);
    while (true) {
        const ssize_t n = read(file.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = "cannot read " + name + ": " + Reason(errno);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        content.append(buffer.data(), static_cast<std::size_t>(n));
        if (content.size() > limit) {
            *error = "cannot read " + name + ": larger than " + std::to_string(limit) +
                     " bytes, which no card file is";
            return std::nullopt;
        }
    }
    return content;
}

std::optional<std::string> OutputPathProblem(const std::string& path) {
    if (path == kStandardStream) {
        return std::nullopt;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return "cannot write " + path + ": it is a folder";
        }
        if (!S_ISREG(info.st_mode)) {
            // Renaming over a device node or a pipe would replace it, not write into it.
            return "cannot write " + path + ": it exists and is not a regular file";
        }
    }
    const std::string folder = FolderOf(path);
    if (stat(folder.c_str(), &info) != 0) {
        return "cannot write " + path + ": folder " + folder + ": " + Reason(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return "cannot write " + path + ": " + folder + " is not a folder";
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return "cannot write " + path + ": no permission to create files in " + folder;
    }
    return std::nullopt;
}

bool WritePrivateFile(const std::string& path, std::string_view bytes, std::string* error) {
    if (const auto problem = OutputPathProblem(path)) {
        *error = *problem;
        return false;
    }
    return rfenc::os::posix::WriteFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error);
}

std::optional<std::string> AppendableFileProblem(const std::string& path) {
    const rfenc::os::posix::UniqueFd file(
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        return Reason(errno);
    }
    return std::nullopt;
}

}  // namespace cardkit
