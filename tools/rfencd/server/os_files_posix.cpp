// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/posix/atomic_file.h"
#include "platform/posix/unique_fd.h"
#include "tools/rfencd/server/os_files.h"

namespace rfencd {

namespace {

using rfenc::os::posix::UniqueFd;

std::string Reason(int error) {
    return std::strerror(error);
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t limit, bool* missing,
                                         std::string* error) {
    *missing = false;
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        *missing = errno == ENOENT;
        *error = "cannot read " + path + ": " + Reason(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = "cannot read " + path + ": not a regular file";
        return std::nullopt;
    }
    std::string content;
    std::vector<char> buffer(4096);
    while (true) {
        const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = "cannot read " + path + ": " + Reason(errno);
            return std::nullopt;
        }
        if (n == 0) {
            return content;
        }
        content.append(buffer.data(), static_cast<std::size_t>(n));
        if (content.size() > limit) {
            *error = "cannot read " + path + ": larger than " + std::to_string(limit) + " bytes";
            return std::nullopt;
        }
    }
}

std::optional<std::string> OpenToOthers(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return path + ": " + Reason(errno);
    }
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return path + " has mode " + mode + ": others than its owner may use it (chmod 600 " +
               path + ")";
    }
    return std::nullopt;
}

std::optional<unsigned> ModeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(info.st_mode & 07777);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, unsigned mode,
                    std::string* error) {
    struct stat old {};
    const bool replacing = ::lstat(path.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) {
        *error = "cannot write " + path + ": it exists and is not a regular file";
        return false;
    }
    rfenc::os::posix::NewFileAccess access{.mode = mode, .owner = std::nullopt};
    // Root replacing the service's file keeps it the service's; anyone else cannot give a file
    // away and writes their own.
    if (replacing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::geteuid() == 0) {
        access.owner = rfenc::os::posix::FileOwner{old.st_uid, old.st_gid};
    }
    return rfenc::os::posix::WriteFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error,
        access);
}

bool MakeFolders(const std::string& folder, unsigned mode, std::string* error) {
    std::filesystem::path path;
    for (const auto& part : std::filesystem::path(folder)) {
        path /= part;
        if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            *error = "cannot create the folder " + path.string() + ": " + Reason(errno);
            return false;
        }
    }
    return true;
}

bool FillRandom(std::span<std::uint8_t> bytes, std::string* error) {
    while (!bytes.empty()) {
        const ssize_t n = ::getrandom(bytes.data(), bytes.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = std::string("no random bytes from the system: ") + Reason(errno);
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace rfencd
