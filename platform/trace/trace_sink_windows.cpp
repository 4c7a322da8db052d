// SPDX-License-Identifier: MIT
// The trace sink on Windows: the process's standard error handle, or a file opened for appending
// only (FILE_APPEND_DATA), so every line lands at the end even when two DLLs share the file. A
// file the trace creates gets the default security of the user's new files: no access for other
// users, the closest Windows has to mode 0600.
#include <windows.h>

#include <string>

#include "platform/trace/trace_sink.h"

namespace rfenc::trace {

namespace {

constexpr char kVariable[] = "RFENC_TRACE";
constexpr char kStderr[] = "stderr";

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
            new TraceSink(reinterpret_cast<std::intptr_t>(err), false));
    }
    const std::string path(setting);
    const HANDLE file =
        CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return std::unique_ptr<TraceSink>(new TraceSink(reinterpret_cast<std::intptr_t>(file), true));
}

TraceSink::~TraceSink() {
    if (owned_) {
        CloseHandle(AsHandle(handle_));
    }
}

void TraceSink::Write(std::string_view line) noexcept {
    const LastErrorKept kept;
    while (!line.empty()) {
        DWORD written = 0;
        if (!WriteFile(AsHandle(handle_), line.data(), static_cast<DWORD>(line.size()), &written,
                       nullptr) ||
            written == 0) {
            return;
        }
        line.remove_prefix(written);
    }
}

std::string ReadTraceSetting() {
    const LastErrorKept kept;
    char small[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableA(kVariable, small, sizeof small);
    if (length == 0) {
        return {};
    }
    if (length < sizeof small) {
        return std::string(small, length);
    }
    // Too long for the first buffer: length is the size needed, terminator included.
    std::string value(length, '\0');
    length = GetEnvironmentVariableA(kVariable, value.data(), static_cast<DWORD>(value.size()));
    value.resize(length < value.size() ? length : 0);
    return value;
}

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
