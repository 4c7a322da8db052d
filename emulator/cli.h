// SPDX-License-Identifier: MIT
// Command-line handling and the serving loop shared by the emulator executables.
#pragma once

#include <atomic>
#include <string>

namespace rfenc::emu {

struct CliOptions {
    std::string card;
    bool noCard = false;
    std::string field;
    std::string faults;
    bool pacing = true;
    std::string link;
    bool exitOnEof = false;

    // The descriptor whose end stops the emulator: stdin with --exit-on-eof, otherwise none.
    int EofStopFd() const;
};

// Parses argv; withCard enables --card and --no-card. On error prints usage and returns false.
bool ParseCli(int argc, char** argv, bool withCard, CliOptions& options);

// Stops the running emulator on SIGTERM and SIGINT through the given async-signal-safe call.
void OnTerminationSignal(void (*requestStop)());

// Prints the first output line, "pty <slave path>", and flushes it.
void AnnouncePty(const std::string& slavePath);

// Prints "<program>: <error>" to stderr.
void ReportError(const char* program, const std::string& error);

// The executables' run loop: opens the emulator's pty, announces it, serves it on this thread
// until SIGTERM, SIGINT (or the end of stdin with --exit-on-eof), then stops it. Returns the exit
// code. Emulator is SerialEncoderEmulator or ComDeviceEmulator.
template <typename Emulator>
int ServeOnPty(const char* program, Emulator& emulator) {
    std::string error;
    if (!emulator.Open(&error)) {
        ReportError(program, error);
        return 1;
    }
    // The handler reaches the emulator only while it serves: a signal that comes during the stop,
    // or after it, must not touch an emulator that is going or gone.
    static std::atomic<Emulator*> serving{nullptr};
    serving.store(&emulator);
    OnTerminationSignal([] {
        if (Emulator* running = serving.load()) {
            running->RequestStop();
        }
    });
    AnnouncePty(emulator.SlavePath());
    emulator.Run();
    serving.store(nullptr);
    emulator.Stop();
    return 0;
}

}  // namespace rfenc::emu
