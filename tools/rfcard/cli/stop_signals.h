// SPDX-License-Identifier: MIT
// Ctrl-C (SIGINT) and SIGTERM as a request to stop, for the commands that run until stopped
// (watch) or go from card to card (issue, copy): the command looks at the request between card
// detections, finishes the card it is writing and ends cleanly, the encoder closed, instead of the
// process dying in the middle of a write. A second signal ends the process at once. One file per
// OS: stop_signals_posix.cpp (sigaction), stop_signals_windows.cpp (the console's handler).
#pragma once

namespace rfcard {

class StopOnSignals {
  public:
    StopOnSignals();   // installs the handlers
    ~StopOnSignals();  // puts the previous ones back
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    bool Requested() const;
    // "SIGINT" or "SIGTERM", once requested; "" before.
    const char* SignalName() const;
};

}  // namespace rfcard
