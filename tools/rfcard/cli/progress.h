// SPDX-License-Identifier: MIT
// A one-line progress bar for dump and restore, drawn only on a terminal.
#pragma once

#include <cstdio>
#include <string>

namespace rfcard {

// "label [##########..........]  32/64" with `width` cells.
std::string RenderProgress(const std::string& label, int done, int total, int width);

class ProgressBar {
  public:
    // Draws on `stream` only when `enabled` (a terminal, and no --json).
    ProgressBar(std::FILE* stream, bool enabled, std::string label);
    ~ProgressBar();  // ends the line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(int done, int total);

  private:
    std::FILE* stream_;
    bool enabled_;
    bool drawn_ = false;
    std::string label_;
};

// "waiting for a card ... 12 s" on one line of a terminal, while --wait polls for a card.
class WaitIndicator {
  public:
    WaitIndicator(std::FILE* stream, bool enabled) : stream_(stream), enabled_(enabled) {}
    ~WaitIndicator() { Show(0); }
    WaitIndicator(const WaitIndicator&) = delete;
    WaitIndicator& operator=(const WaitIndicator&) = delete;

    // The seconds left; 0 clears the line.
    void Show(int secondsLeft);

  private:
    std::FILE* stream_;
    bool enabled_;
    bool drawn_ = false;
};

}  // namespace rfcard
