// SPDX-License-Identifier: MIT
#include "tests/rfencd/service/model_library.h"

namespace rfencd_test {

namespace {

using cardkit::Outcome;
using cardkit::Step;

class SharedModelDevice : public rfencd::EncoderDevice {
  public:
    explicit SharedModelDevice(std::shared_ptr<ModelLibrary> library)
        : library_(std::move(library)) {}
    cardkit::CardLibrary& Library() override { return *library_; }
    Outcome Open() override { return library_->Open(0); }
    void Close() override { library_->Close(); }

  private:
    std::shared_ptr<ModelLibrary> library_;
};

}  // namespace

std::int64_t ModelLibrary::Silent() const {
    return kind_ == cardkit::LibraryKind::kCorvex ? -1 : 4;
}

std::int64_t ModelLibrary::Refused() const {
    return kind_ == cardkit::LibraryKind::kCorvex ? -1 : 1;
}

Outcome ModelLibrary::After(Step step, bool done) {
    if (loseAnswerOf_ == step) {
        loseAnswerOf_.reset();
        silent_ = true;
        return Outcome::Failed(step, Silent());
    }
    return done ? Outcome::Done(step) : Outcome::Failed(step, Refused());
}

bool ModelLibrary::Enter(Step step, std::unique_lock<std::mutex>& lock) {
    if (paused_) {
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !paused_; });
        waiting_ = false;
    }
    ++calls_[step];
    if (failing_[step] > 0) {
        --failing_[step];
        return false;
    }
    return !silent_;
}

Outcome ModelLibrary::Open(int /*portIndex*/) {
    std::unique_lock lock(mutex_);
    return Enter(Step::kInit, lock) ? Outcome::Done(Step::kInit, 1)
                                    : Outcome::Failed(Step::kInit, 0);
}

void ModelLibrary::Close() {}

Outcome ModelLibrary::DetectCard(cardkit::CardSerial* serial) {
    std::unique_lock lock(mutex_);
    if (!Enter(Step::kCard, lock)) {
        return Outcome::Failed(Step::kCard, Silent());
    }
    const auto found = encoder_.DetectCard();
    if (!found) {
        return After(Step::kCard, false);
    }
    serial->bytes = *found;
    // pendrel packs the first byte received least significant, corvex most significant.
    serial->value = 0;
    for (int i = 0; i < 4; ++i) {
        const int index = kind_ == cardkit::LibraryKind::kCorvex ? i : 3 - i;
        serial->value = (serial->value << 8) | (*found)[static_cast<std::size_t>(index)];
    }
    return After(Step::kCard, true);
}

Outcome ModelLibrary::LoadKey(cardkit::KeyType type, int sector, const cardkit::Key& key) {
    std::unique_lock lock(mutex_);
    if (!Enter(Step::kLoadKey, lock)) {
        return Outcome::Failed(Step::kLoadKey, Silent());
    }
    return After(Step::kLoadKey, encoder_.LoadKey(sector, type, key));
}

Outcome ModelLibrary::Authenticate(cardkit::KeyType type, int sector) {
    std::unique_lock lock(mutex_);
    if (!Enter(Step::kAuthenticate, lock)) {
        return Outcome::Failed(Step::kAuthenticate, Silent());
    }
    return After(Step::kAuthenticate, encoder_.Authenticate(sector, type));
}

Outcome ModelLibrary::ReadBlock(int block, cardkit::Block* data) {
    std::unique_lock lock(mutex_);
    if (!Enter(Step::kRead, lock)) {
        return Outcome::Failed(Step::kRead, Silent());
    }
    const auto read = encoder_.Read(block);
    if (read && loseAnswerOf_ != Step::kRead) {
        *data = *read;
    }
    return After(Step::kRead, read.has_value());
}

Outcome ModelLibrary::WriteBlock(int block, const cardkit::Block& data) {
    std::unique_lock lock(mutex_);
    if (!Enter(Step::kWrite, lock)) {
        return Outcome::Failed(Step::kWrite, Silent());
    }
    return After(Step::kWrite, encoder_.Write(block, data));
}

Outcome ModelLibrary::Beep(int /*units*/) {
    std::unique_lock lock(mutex_);
    return Enter(Step::kBeep, lock) ? After(Step::kBeep, true)
                                    : Outcome::Failed(Step::kBeep, Silent());
}

Outcome ModelLibrary::Display(std::int32_t /*number*/) {
    std::unique_lock lock(mutex_);
    return Enter(Step::kDisplay, lock) ? After(Step::kDisplay, true)
                                       : Outcome::Failed(Step::kDisplay, Silent());
}

void ModelLibrary::SetCardPresent(bool present) {
    const std::lock_guard lock(mutex_);
    encoder_.SetCardPresent(present);
}

void ModelLibrary::SetCard(const rfenc::emu::Card& card) {
    const std::lock_guard lock(mutex_);
    encoder_.SetCard(card);
}

void ModelLibrary::SetSilent(bool silent) {
    const std::lock_guard lock(mutex_);
    silent_ = silent;
}

void ModelLibrary::LoseAnswerOf(Step step) {
    const std::lock_guard lock(mutex_);
    loseAnswerOf_ = step;
}

void ModelLibrary::FailNext(Step step, int count) {
    const std::lock_guard lock(mutex_);
    failing_[step] = count;
}

void ModelLibrary::Pause() {
    const std::lock_guard lock(mutex_);
    paused_ = true;
}

void ModelLibrary::Resume() {
    {
        const std::lock_guard lock(mutex_);
        paused_ = false;
    }
    changed_.notify_all();
}

bool ModelLibrary::WaitPaused(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return waiting_; });
}

int ModelLibrary::Calls(Step step) const {
    const std::lock_guard lock(mutex_);
    const auto it = calls_.find(step);
    return it == calls_.end() ? 0 : it->second;
}

rfenc::emu::Card ModelLibrary::CardSnapshot() const {
    const std::lock_guard lock(mutex_);
    return encoder_.GetCard();
}

std::unique_ptr<rfencd::EncoderDevice> ModelDevice(std::shared_ptr<ModelLibrary> library) {
    return std::make_unique<SharedModelDevice>(std::move(library));
}

}  // namespace rfencd_test
