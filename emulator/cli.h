// Command-line handling shared by the emulator executables.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rfenc::emu {

struct CliOptions {
    std::string card;
    bool noCard = false;
    std::string faults;
    bool pacing = true;
    std::string link;
    bool exitOnEof = false;
};

// Parses argv; withCard enables --card and --no-card. On error prints usage and returns false.
bool ParseCli(int argc, char** argv, bool withCard, CliOptions& options);

// Stops the running emulator on SIGTERM and SIGINT through the given async-signal-safe call.
void OnTerminationSignal(void (*requestStop)());

// Prints the first output line, "pty <slave path>", and flushes it.
void AnnouncePty(const std::string& slavePath);

}  // namespace rfenc::emu
