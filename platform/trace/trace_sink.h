// SPDX-License-Identifier: MIT
// Where the lines of the wire trace go, and the clock they are stamped with; one implementation
// per OS (trace_sink_posix.cpp, trace_sink_windows.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rfenc::trace {

class TraceSink {
  public:
    // The sink a setting names: "stderr", or a file path opened for appending (created with mode
    // 0600; on Windows with the default security of the user's files, which grants no one else
    // access). Null when the setting leaves the trace off ("", "0", "off") or the file cannot be
    // opened.
    static std::unique_ptr<TraceSink> Open(std::string_view setting);

    ~TraceSink();
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    // Writes the line in one piece where the OS allows; a failed write is dropped. A reader of a
    // pipe that has gone never ends the process (no SIGPIPE).
    void Write(std::string_view line) noexcept;

  private:
    TraceSink(std::intptr_t handle, bool owned) : handle_(handle), owned_(owned) {}
    std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
    bool owned_;            // closed with the sink (not so stderr)
};

// True when a setting leaves the trace off.
bool SettingIsOff(std::string_view setting);

// The value of RFENC_TRACE, "" when unset. Ignored (as "") in set-user-id programs on POSIX.
std::string ReadTraceSetting();

// The OS's monotonic clock in microseconds from its own origin.
std::uint64_t MonotonicMicroseconds() noexcept;

}  // namespace rfenc::trace
