// SPDX-License-Identifier: MIT
// The trace sink on Windows: the process's standard error handle, or a regular disk file opened
// for appending only (FILE_APPEND_DATA), so every line lands at the end even when two DLLs share
// the file. A reparse point (a symbolic link or junction) is opened as itself, never followed,
// and refused. A file the trace creates gets the default security of the user's new files: no
// access for other users, the closest Windows has to mode 0600.
#include <windows.h>

#include <string>

#include "platform/trace/trace_sink.h"

namespace rfenc::trace {

namespace {

constexpr char kStderr[] = "stderr";
constexpr std::intptr_t kClosed = 0;

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

// The trace works between a library's calls and its host's: the thread's last error stays as
// they left it.
class LastErrorKept {
  public:
    LastErrorKept() : error_(GetLastError()) {}
    ~LastErrorKept() { SetLastError(error_); }
    LastErrorKept(const LastErrorKept&) = delete;
    LastErrorKept& operator=(const LastErrorKept&) = delete;

  private:
    DWORD error_;
};

void WriteAll(HANDLE handle, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

// Opens `path` for appending as the trace file: a reparse point as itself (then refused), a
// regular disk file only. Shared for deleting, so that a rollover may rename it while another
// writer has it open. The handle, or kClosed with the reason in *why.
std::intptr_t OpenTraceFile(const std::string& path, std::string* why) {
    const HANDLE file =
        CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = "cannot be opened (error " + std::to_string(GetLastError()) + ")";
        return kClosed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    constexpr DWORD kNotAFile =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        *why = "it is not a file on a disk (a pipe, a console or a device)";
    } else if (!GetFileInformationByHandle(file, &info)) {
        *why = "its kind cannot be read (error " + std::to_string(GetLastError()) + ")";
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        *why = "it is a symbolic link or junction, which the trace does not follow";
    } else if ((info.dwFileAttributes & kNotAFile) != 0) {
        *why = "it is not a regular file";
    } else {
        return reinterpret_cast<std::intptr_t>(file);
    }
    CloseHandle(file);
    return kClosed;
}

// Whether the open handle still is the file `path` names (another writer may have rolled it over
// already).
bool StillNamedBy(HANDLE handle, const std::string& path) {
    const HANDLE named = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION mine{};
    BY_HANDLE_FILE_INFORMATION theirs{};
    const bool same =
        GetFileInformationByHandle(handle, &mine) && GetFileInformationByHandle(named, &theirs) &&
        mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
        mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow;
    CloseHandle(named);
    return same;
}

std::uint64_t FileSize(HANDLE handle) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle, &size) && size.QuadPart > 0
               ? static_cast<std::uint64_t>(size.QuadPart)
               : 0;
}

}  // namespace

std::unique_ptr<TraceSink> TraceSink::Open(std::string_view setting) {
    const LastErrorKept kept;
    if (SettingIsOff(setting)) {
        return nullptr;
    }
    if (setting == kStderr) {
        const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        if (err == nullptr || err == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        return std::unique_ptr<TraceSink>(
            new TraceSink(reinterpret_cast<std::intptr_t>(err), false, {}, 0));
    }
    std::string path(setting);
    std::string why;
    const std::intptr_t file = OpenTraceFile(path, &why);
    if (file == kClosed) {
        detail::Complain("RFENC_TRACE=" + path + ": " + why + "; the trace is off");
        return nullptr;
    }
    return std::unique_ptr<TraceSink>(new TraceSink(file, true, std::move(path), TraceMaxBytes()));
}

TraceSink::~TraceSink() {
    if (owned_ && handle_ != kClosed) {
        CloseHandle(AsHandle(handle_));
    }
}

void TraceSink::RollOver() noexcept {
    const HANDLE file = AsHandle(handle_);
    try {
        if (StillNamedBy(file, path_)) {
            // Replaces the older file; a failed rename only means this file grows on.
            MoveFileExA(path_.c_str(), (path_ + ".1").c_str(), MOVEFILE_REPLACE_EXISTING);
        }
        std::string why;
        const std::intptr_t next = OpenTraceFile(path_, &why);
        if (next == kClosed) {
            detail::Complain("RFENC_TRACE=" + path_ + ": " + why + "; the trace stops here");
        }
        CloseHandle(file);
        handle_ = next;
    } catch (...) {
        // Out of memory for a path: keep writing to the file we have.
    }
}

void TraceSink::Write(std::string_view line) noexcept {
    const LastErrorKept kept;
    const std::lock_guard lock(mutex_);
    if (handle_ == kClosed) {
        return;
    }
    if (MustRollOver(owned_ ? FileSize(AsHandle(handle_)) : 0, line.size())) {
        RollOver();
        if (handle_ == kClosed) {
            return;
        }
    }
    WriteAll(AsHandle(handle_), line);
}

namespace detail {

std::string ReadEnvironment(const char* name) {
    const LastErrorKept kept;
    char small[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableA(name, small, sizeof small);
    if (length == 0) {
        return {};
    }
    if (length < sizeof small) {
        return std::string(small, length);
    }
    // Too long for the first buffer: length is the size needed, terminator included.
    std::string value(length, '\0');
    length = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(length < value.size() ? length : 0);
    return value;
}

void WriteStandardError(std::string_view bytes) noexcept {
    const LastErrorKept kept;
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) {
        WriteAll(err, bytes);
    }
}

}  // namespace detail

std::uint64_t MonotonicMicroseconds() noexcept {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER now{};
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
        !QueryPerformanceCounter(&now)) {
        return static_cast<std::uint64_t>(GetTickCount()) * 1000u;
    }
    const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    const auto perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
    return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

}  // namespace rfenc::trace
