// SPDX-License-Identifier: MIT
// Where the lines of the wire trace go, and the clock they are stamped with; one implementation
// per OS (trace_sink_posix.cpp, trace_sink_windows.cpp).
//
// A trace file is opened for appending without following a symbolic link (Windows: a reparse
// point) and without waiting for anything (a FIFO without a reader fails at once); it must be a
// regular file. On POSIX a file of ours is made 0600, and a file of another user that others may
// read is refused. When the file would grow past the size limit (RFENC_TRACE_MAX_BYTES, default
// kDefaultTraceMaxBytes) it is renamed to FILE.1, replacing the older one, and a new FILE begins.
// A refused file leaves the trace off and says why in one line on stderr.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace rfenc::trace {

inline constexpr std::uint64_t kDefaultTraceMaxBytes = 16u * 1024u * 1024u;
// Smaller limits are raised to this, so a file never rolls over at every line.
inline constexpr std::uint64_t kMinTraceMaxBytes = 4096;

class TraceSink {
  public:
    // The sink a setting names: "stderr", or a file path opened as said above. Null when the
    // setting leaves the trace off ("", "0", "off") or the file cannot be opened or is refused.
    static std::unique_ptr<TraceSink> Open(std::string_view setting);

    ~TraceSink();
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    // Writes the line in one piece where the OS allows, rolling the file over first when the line
    // would take it past the limit; a failed write is dropped. A reader of a pipe that has gone
    // never ends the process (no SIGPIPE).
    void Write(std::string_view line) noexcept;

  private:
    TraceSink(std::intptr_t handle, bool owned, std::string path, std::uint64_t maxBytes)
        : handle_(handle), owned_(owned), path_(std::move(path)), maxBytes_(maxBytes) {}

    // Whether a file of `size` bytes must roll over before `lineBytes` more are written.
    bool MustRollOver(std::uint64_t size, std::size_t lineBytes) const;
    // Renames the file to FILE.1 (unless another writer did so already) and opens a new FILE.
    // The trace stops (handle_ closed) when the new file is refused.
    void RollOver() noexcept;

    std::mutex mutex_;      // one line, and one rollover, at a time
    std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE; kClosed once stopped
    bool owned_;            // closed with the sink (not so stderr)
    std::string path_;      // the file, for rolling over ("" for stderr)
    std::uint64_t maxBytes_;
};

// True when a setting leaves the trace off.
bool SettingIsOff(std::string_view setting);

// A size limit as RFENC_TRACE_MAX_BYTES gives it: decimal bytes, optionally followed by K, M or G
// (times 1024, 1024², 1024³); "0" means no limit. Nothing for a text that is none of these.
// Limits below kMinTraceMaxBytes are raised to it.
std::optional<std::uint64_t> ParseTraceMaxBytes(std::string_view text);

// The size limit of this process: RFENC_TRACE_MAX_BYTES when it is set and valid, else the
// default (a line on stderr says when the setting was not understood).
std::uint64_t TraceMaxBytes();

// The value of RFENC_TRACE, "" when unset. Ignored (as "") in set-user-id programs on POSIX.
std::string ReadTraceSetting();

// The OS's monotonic clock in microseconds from its own origin.
std::uint64_t MonotonicMicroseconds() noexcept;

namespace detail {
// The value of an environment variable, "" when unset (POSIX: ignored in set-user-id programs).
std::string ReadEnvironment(const char* name);
// One line on stderr about the trace, control characters of `text` shown as '?'.
void Complain(std::string_view text) noexcept;
// Writes the bytes to the process's standard error, as they are (one implementation per OS).
void WriteStandardError(std::string_view bytes) noexcept;
}  // namespace detail

}  // namespace rfenc::trace
