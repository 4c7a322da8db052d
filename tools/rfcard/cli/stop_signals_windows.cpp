// SPDX-License-Identifier: MIT
// A console's Ctrl-C and Ctrl-Break (the names of the POSIX signals are kept for the output) and
// the console being closed, through SetConsoleCtrlHandler.
#include <windows.h>

#include <atomic>

#include "tools/rfcard/cli/stop_signals.h"

namespace rfcard {

namespace {

constexpr int kInterrupt = 1;  // Ctrl-C, Ctrl-Break
constexpr int kTerminate = 2;  // the console closed, the user logging off, shutdown

std::atomic<int> g_stopRequest{0};

BOOL WINAPI RequestStop(DWORD event) {
    const int request =
        event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? kInterrupt : kTerminate;
    // Asked twice: the default handler ends the process at once.
    return g_stopRequest.exchange(request) == 0 ? TRUE : FALSE;
}

}  // namespace

StopOnSignals::StopOnSignals() {
    g_stopRequest.store(0);
    SetConsoleCtrlHandler(RequestStop, TRUE);
}

StopOnSignals::~StopOnSignals() {
    SetConsoleCtrlHandler(RequestStop, FALSE);
}

bool StopOnSignals::Requested() const {
    return g_stopRequest.load() != 0;
}

const char* StopOnSignals::SignalName() const {
    switch (g_stopRequest.load()) {
        case kInterrupt:
            return "SIGINT";
        case kTerminate:
            return "SIGTERM";
        default:
            return "";
    }
}

}  // namespace rfcard
