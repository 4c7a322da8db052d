// SPDX-License-Identifier: MIT
// What the library knows of each encoder's line, across rf_exit and rf_init.
//
// The encoder does not forget a request because the host closed its handle: a late reply still
// comes, after a reopen too. So whether the line is in step belongs to the device (known by its
// serial number), not to one handle of it. After a failed transaction the line is out of step,
// and no request goes out until kLateReplyBoundMs have passed since the failed one was sent:
// whatever arrives meanwhile is thrown away. A device not opened before in this process (another
// program may have left a reply on its way) starts out of step, with only a quiet line to wait
// for.
//
// A handle that rf_init did not give (the host opened the device itself) has a record of its own,
// in step at first: the library cannot know which device it is.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "include/pendrel.h"

namespace rfenc::pendrel {

// The longest the encoder may still answer a request, counted from when it was sent. The host
// waits for a reply for its read time-out: 1000 ms and one per byte, 1017 ms for the longest (a
// block). A reply may come as late again, less the time the host already waited for it; with room
// to spare: 2500 ms.
inline constexpr std::uint32_t kLateReplyBoundMs = 2500;

enum class LineState : std::uint8_t {
    kUnknown,    // a device never opened in this process
    kInStep,     // the last transaction ended with a reply that stood alone
    kOutOfStep,  // the last transaction failed: a late reply may still come
};

struct LineRecord {
    LineState state = LineState::kUnknown;
    std::uint64_t lateUntilMs = 0;  // out of step: no request before this (LinkClockMs)
};

// The transaction sent at `sentMs` failed: no request before kLateReplyBoundMs after it (nor
// before an earlier failure's bound).
void MarkOutOfStep(LineRecord& line, std::uint64_t sentMs);
// Milliseconds left of the late window at `nowMs` (0 unless out of step).
std::uint64_t LateWindowLeft(const LineRecord& line, std::uint64_t nowMs);

class LineStates {
  public:
    // rf_init opened the device `serial` as `reader`: the handle uses the device's record.
    void Attach(ReaderHandle reader, std::string_view serial);
    // rf_exit closed `reader`: the device's record stays for its next open.
    void Detach(ReaderHandle reader);
    // The record a transaction on `reader` works with, under the handle's lock.
    std::shared_ptr<LineRecord> For(ReaderHandle reader);
    // For tests, which play many processes in one: forgets every handle, and every device's
    // record becomes `state`.
    void Reset(LineState state);

  private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<LineRecord>, std::less<>> devices_;
    std::map<ReaderHandle, std::shared_ptr<LineRecord>> handles_;
    LineState newDevices_ = LineState::kUnknown;
};

LineStates& Lines();

}  // namespace rfenc::pendrel
