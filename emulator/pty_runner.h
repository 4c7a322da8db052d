// SPDX-License-Identifier: MIT
// Runs an emulated device on a pseudo-terminal: reads what the host writes to the slave side,
// hands it to the device, and writes the replies back.
//
// With pacing the line keeps time both ways, 11 bits a byte at the line rate: each byte the host
// writes reaches the device one byte time after the one before it (the device answers once the
// byte that completes a command is in), and each reply byte reaches the host one byte time after
// the one before it. A host can then never finish an exchange faster than the line allows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "emulator/reply.h"

namespace rfenc::emu {

// Time of one byte on the line: start bit, 8 data bits, parity bit, stop bit.
constexpr std::chrono::nanoseconds ByteTime(unsigned baud) {
    return std::chrono::nanoseconds(11ull * 1'000'000'000ull / baud);
}

struct PtyOptions {
    bool pacing = true;
    std::chrono::nanoseconds byteTime = ByteTime(57600);
    std::string linkPath;  // optional symlink to the slave path
    int eofStopFd = -1;    // optional descriptor (e.g. stdin) whose end stops the runner
};

class PtyRunner {
  public:
    using FeedFn = std::function<std::vector<Reply>(std::span<const std::uint8_t>)>;

    PtyRunner(FeedFn feed, PtyOptions options);
    ~PtyRunner();
    PtyRunner(const PtyRunner&) = delete;
    PtyRunner& operator=(const PtyRunner&) = delete;

    // Creates the pty pair (and the symlink); the slave path is then known.
    bool Open(std::string* error);
    // Serves the pty on the calling thread until RequestStop() or the end of eofStopFd.
    void Run();
    // Asks Run() to return; safe to call from a signal handler.
    void RequestStop();
    // RequestStop(), closes the pty and removes the symlink. Run() must have returned.
    void Stop();

    const std::string& SlavePath() const { return slavePath_; }

  private:
    using Clock = std::chrono::steady_clock;

    // Hands the bytes read at `readAt` to the device and sends its replies.
    bool Serve(std::span<const std::uint8_t> bytes, Clock::time_point readAt);
    // Sends a reply that may start at `from` (its delay fault and the line permitting).
    bool WriteReply(const Reply& reply, Clock::time_point from);
    bool WriteAll(const std::uint8_t* bytes, std::size_t count);
    bool WaitWritable();
    bool WaitUntil(Clock::time_point deadline);  // false when asked to stop
    void Close();

    FeedFn feed_;
    PtyOptions options_;
    int master_ = -1;
    int slave_ = -1;  // kept open so the master never sees a hang-up between host sessions
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stop_{false};
    Clock::time_point fromHostFree_{};  // when the host's last byte is at the device
    Clock::time_point toHostFree_{};    // when the device's last byte is at the host
    std::string slavePath_;
    bool linkMade_ = false;
};

}  // namespace rfenc::emu
