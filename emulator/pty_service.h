// SPDX-License-Identifier: MIT
// The lifecycle every pty-served emulator shares: creates the PtyRunner, serves it either on a
// thread of its own (Start) or on the caller's thread (Run), and tears it down again (Stop).
// The emulators own one of these and hand it the feed into their device core.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "emulator/pty_runner.h"

namespace rfenc::emu {

// The pty settings the emulators' option structs have in common (pacing, linkPath, eofStopFd).
template <typename EmulatorOptions>
PtyOptions PtyOptionsOf(const EmulatorOptions& options, unsigned baud) {
    return PtyOptions{options.pacing, ByteTime(baud), options.linkPath, options.eofStopFd};
}

class PtyService {
  public:
    PtyService() = default;
    ~PtyService();
    PtyService(const PtyService&) = delete;
    PtyService& operator=(const PtyService&) = delete;

    // Creates the pty (and its link); feed then answers every chunk the host writes.
    bool Open(PtyRunner::FeedFn feed, PtyOptions options, std::string* error);
    // Serves the opened pty on a new thread.
    void StartThread();
    // Serves the opened pty on the calling thread until RequestStop().
    void Run();
    // Asks the serving loop to return; safe to call from a signal handler.
    void RequestStop();
    // Stops serving, joins the thread and closes the pty. Returns false when nothing was open.
    bool Stop();

    // The slave path while open, otherwise empty.
    const std::string& SlavePath() const;
    bool IsOpen() const { return runner_ != nullptr; }

  private:
    std::unique_ptr<PtyRunner> runner_;
    std::thread runnerThread_;
};

}  // namespace rfenc::emu
