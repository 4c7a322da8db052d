// SPDX-License-Identifier: MIT
#include "emulator/pty_service.h"

#include <utility>

namespace rfenc::emu {

// Owns at most one PtyRunner and the thread that may serve it. Open must succeed before
// StartThread, which uses runner_ unchecked, whereas Run and RequestStop do nothing without one.
PtyService::~PtyService() {
    Stop();
}

bool PtyService::Open(PtyRunner::FeedFn feed, PtyOptions options, std::string* error) {
    if (runner_) {
        // Replacing a runner whose thread may still run would pull it from under the thread.
        if (error != nullptr) {
            *error = "emulator already started";
        }
        return false;
    }
    runner_ = std::make_unique<PtyRunner>(std::move(feed), std::move(options));
    if (!runner_->Open(error)) {
        // Dropping the failed runner keeps IsOpen false and allows another Open.
        runner_.reset();
        return false;
    }
    return true;
}

void PtyService::StartThread() {
    runnerThread_ = std::thread([this] { runner_->Run(); });
}

void PtyService::Run() {
    if (runner_) {
        runner_->Run();
    }
}

void PtyService::RequestStop() {
    if (runner_) {
        runner_->RequestStop();
    }
}

bool PtyService::Stop() {
    if (!runner_) {
        return false;
    }
    runner_->RequestStop();
    // The join must precede runner_->Stop(), which closes descriptors the thread polls. Nothing is
    // joinable when Run served the caller's thread.
    if (runnerThread_.joinable()) {
        runnerThread_.join();
    }
    runner_->Stop();
    runner_.reset();
    return true;
}

const std::string& PtyService::SlavePath() const {
    // Static, so the returned reference outlives the call.
    static const std::string kNone;
    return runner_ ? runner_->SlavePath() : kNone;
}

}  // namespace rfenc::emu
