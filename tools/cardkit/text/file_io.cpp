// SPDX-License-Identifier: MIT
#include "tools/cardkit/text/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace cardkit {

namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    int Close() {
        const int result = fd_ >= 0 ? close(fd_) : 0;
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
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
    FileDescriptor file(standardInput ? dup(STDIN_FILENO)
                                      : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        *error = "cannot read " + name + ": " + Reason(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(file.Get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        *error = "cannot read " + name + ": it is a folder, not a file";
        return std::nullopt;
    }
    std::string content;
    std::vector<char> buffer(4096);
    while (true) {
        const ssize_t n = read(file.Get(), buffer.data(), buffer.size());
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
    std::string temporary = path + ".tmp.XXXXXX";
    // mkstemp creates the file with mode 0600.
    FileDescriptor file(mkstemp(temporary.data()));
    if (file.Get() < 0) {
        *error = "cannot write " + path + ": " + Reason(errno);
        return false;
    }
    const bool written = WriteAll(file.Get(), bytes) && fsync(file.Get()) == 0;
    const int writeError = errno;
    if (!written || file.Close() != 0) {
        unlink(temporary.c_str());
        *error = "cannot write " + path + ": " + Reason(written ? errno : writeError);
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameError = errno;
        unlink(temporary.c_str());
        *error = "cannot write " + path + ": " + Reason(renameError);
        return false;
    }
    return true;
}

}  // namespace cardkit
