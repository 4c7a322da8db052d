// SPDX-License-Identifier: MIT
#include "pendrel/line_states.h"

namespace rfenc::pendrel {

namespace {

// Handles rf_init did not give keep a record each until rf_exit; a host that never closes them
// cannot make the table grow without end (a record dropped only starts in step again).
constexpr std::size_t kMaxHandles = 256;

}  // namespace

void MarkOutOfStep(LineRecord& line, std::uint64_t sentMs) {
    const std::uint64_t until = sentMs + kLateReplyBoundMs;
    if (line.state != LineState::kOutOfStep || until > line.lateUntilMs) {
        line.lateUntilMs = until;
    }
    line.state = LineState::kOutOfStep;
}

std::uint64_t LateWindowLeft(const LineRecord& line, std::uint64_t nowMs) {
    if (line.state != LineState::kOutOfStep || nowMs >= line.lateUntilMs) {
        return 0;
    }
    return line.lateUntilMs - nowMs;
}

void LineStates::Attach(ReaderHandle reader, std::string_view serial) {
    std::lock_guard lock(mutex_);
    auto device = devices_.find(serial);
    if (device == devices_.end()) {
        device = devices_
                     .emplace(std::string(serial),
                              std::make_shared<LineRecord>(LineRecord{newDevices_, 0}))
                     .first;
    }
    handles_[reader] = device->second;
}

void LineStates::Detach(ReaderHandle reader) {
    std::lock_guard lock(mutex_);
    handles_.erase(reader);
}

std::shared_ptr<LineRecord> LineStates::For(ReaderHandle reader) {
    std::lock_guard lock(mutex_);
    if (auto known = handles_.find(reader); known != handles_.end()) {
        return known->second;
    }
    if (handles_.size() >= kMaxHandles) {
        std::erase_if(handles_, [](const auto& entry) { return entry.second.use_count() == 1; });
    }
    auto record = std::make_shared<LineRecord>(LineRecord{LineState::kInStep, 0});
    handles_.emplace(reader, record);
    return record;
}

void LineStates::Reset(LineState state) {
    std::lock_guard lock(mutex_);
    handles_.clear();
    for (auto& [serial, record] : devices_) {
        *record = LineRecord{state, 0};
    }
    newDevices_ = state;
}

LineStates& Lines() {
    static LineStates lines;
    return lines;
}

}  // namespace rfenc::pendrel
