// SPDX-License-Identifier: MIT
#include "emulator/cli.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace rfenc::emu {
namespace {

// What the signal handler calls; null until OnTerminationSignal has run.
void (*g_requestStop)() = nullptr;

// Runs in signal context, so the function behind g_requestStop may use async-signal-safe
// operations only.
extern "C" void HandleTermination(int) {
    if (g_requestStop != nullptr) {
        g_requestStop();
    }
}

void Usage(const char* program, bool withCard) {
    std::fprintf(stderr,
                 "usage: %s %s[--faults LIST] [--no-pacing] [--link PATH] [--exit-on-eof]\n",
                 program, withCard ? "[--card FILE | --field FILE] [--no-card] " : "");
}

}  // namespace

int CliOptions::EofStopFd() const {
    return exitOnEof ? STDIN_FILENO : -1;
}

bool ParseCli(int argc, char** argv, bool withCard, CliOptions& options) {
    // RFENC_EMU_PACING=0 turns pacing off for emulators started by other programs (rfcard
    // --emulate in tests on a busy machine); --no-pacing does the same on the command line.
    if (const char* pacing = std::getenv("RFENC_EMU_PACING"); pacing != nullptr) {
        options.pacing = std::string_view(pacing) != "0";
    }
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        bool ok = true;
        if (withCard && arg == "--card") {
            ok = value(options.card);
        } else if (withCard && arg == "--no-card") {
            options.noCard = true;
        } else if (withCard && arg == "--field") {
            ok = value(options.field);
        } else if (arg == "--faults") {
            ok = value(options.faults);
        } else if (arg == "--no-pacing") {
            options.pacing = false;
        } else if (arg == "--link") {
            ok = value(options.link);
        } else if (arg == "--exit-on-eof") {
            options.exitOnEof = true;
        } else {
            ok = false;
        }
        if (!ok) {
            Usage(argv[0], withCard);
            return false;
        }
    }
    if (!options.field.empty() && (!options.card.empty() || options.noCard)) {
        std::fprintf(stderr,
                     "%s: --field names the card in the field; it takes no --card or "
                     "--no-card\n",
                     argv[0]);
        return false;
    }
    return true;
}

void OnTerminationSignal(void (*requestStop)()) {
    // Set before the handlers are installed, so that the first signal already finds its target.
    g_requestStop = requestStop;
    // No flags are set, SA_RESTART included, so a blocking call that a signal interrupts can
    // return with EINTR and let its loop notice the stop.
    struct sigaction action {};
    action.sa_handler = HandleTermination;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Writing to a pipe whose reader has gone then fails with an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

void AnnouncePty(const std::string& slavePath) {
    std::printf("pty %s\n", slavePath.c_str());
    // Stdout is fully buffered when it is a pipe; without the flush a program waiting for this
    // line could wait forever.
    std::fflush(stdout);
}

void ReportError(const char* program, const std::string& error) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
}

}  // namespace rfenc::emu
