// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/progress.h"

namespace rfcard {

std::string RenderProgress(const std::string& label, int done, int total, int width) {
    const int filled = total > 0 ? done * width / total : width;
    std::string bar = label + " [";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    bar += "] " + std::to_string(done) + "/" + std::to_string(total);
    return bar;
}

ProgressBar::ProgressBar(std::FILE* stream, bool enabled, std::string label)
    : stream_(stream), enabled_(enabled), label_(std::move(label)) {}

ProgressBar::~ProgressBar() {
    if (drawn_) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
}

void ProgressBar::Update(int done, int total) {
    if (!enabled_) {
        return;
    }
    const std::string line = RenderProgress(label_, done, total, 32);
    std::fprintf(stream_, "\r%s", line.c_str());
    std::fflush(stream_);
    drawn_ = true;
}

void WaitIndicator::Show(int secondsLeft) {
    if (!enabled_) {
        return;
    }
    if (secondsLeft <= 0) {
        if (drawn_) {
            std::fputs("\r\033[K", stream_);
            std::fflush(stream_);
            drawn_ = false;
        }
        return;
    }
    std::fprintf(stream_, "\rwaiting for a card ... %d s \033[K", secondsLeft);
    std::fflush(stream_);
    drawn_ = true;
}

}  // namespace rfcard
