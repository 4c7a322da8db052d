// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/stop_signals.h"

#include <signal.h>

#include <atomic>

namespace rfcard {

namespace {

std::atomic<int> g_stopSignal{0};
struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};

extern "C" void RequestStop(int signal) {
    if (g_stopSignal.exchange(signal) != 0) {
        // Asked twice: the user wants out now.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

}  // namespace

StopOnSignals::StopOnSignals() {
    g_stopSignal.store(0);
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the libraries' waits go on; the command looks at the request
    sigaction(SIGINT, &action, &g_previousInt);
    sigaction(SIGTERM, &action, &g_previousTerm);
}

StopOnSignals::~StopOnSignals() {
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
}

bool StopOnSignals::Requested() const {
    return g_stopSignal.load() != 0;
}

const char* StopOnSignals::SignalName() const {
    switch (g_stopSignal.load()) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "";
    }
}

}  // namespace rfcard
