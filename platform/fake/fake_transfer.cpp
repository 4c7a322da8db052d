// SPDX-License-Identifier: MIT
// Reads and writes on the scripted ports: bytes scheduled on the virtual line are taken under the
// port's COMMTIMEOUTS, synchronously or as overlapped transfers.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/fake/fake_os.h"

namespace rfenc::fake {

namespace {

// A ReadIntervalTimeout of this value is not a gap in milliseconds but part of the setting that
// makes reads return at once.
constexpr DWORD kMaxDword = std::numeric_limits<DWORD>::max();

}  // namespace

// When a read of `count` bytes started at `startMs` ends under the port's COMMTIMEOUTS, and
// which of the scheduled bytes it takes.
FakeOs::ReadResult FakeOs::ReadUnderTimeouts(Port& port, DWORD count, std::uint64_t startMs) {
    const os::COMMTIMEOUTS& t = port.timeouts;
    ReadResult result{{}, startMs};
    if (count == 0) {
        return result;
    }
    // This combination takes what has arrived by the start of the read and never waits for more.
    const bool returnAtOnce = t.ReadIntervalTimeout == kMaxDword &&
                              t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    const bool hasTotal = t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0;
    const bool hasInterval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != kMaxDword;
    // Worked out in 64 bits so that a large multiplier cannot wrap: start 1000, multiplier 2,
    // count 10 and constant 50 give 1070.
    const std::uint64_t deadline =
        startMs + std::uint64_t{t.ReadTotalTimeoutMultiplier} * count + t.ReadTotalTimeoutConstant;

    std::uint64_t last = startMs;
    // The gap between bytes counts only after the first one. With an interval of 20 and the last
    // byte at 1010, the limit drops from 1070 to 1030; before any byte, only the total applies.
    auto limit = [&]() {
        std::uint64_t l = hasTotal ? deadline : startMs + kFakeForeverMs;
        if (hasInterval && !result.bytes.empty()) {
            l = std::min(l, last + t.ReadIntervalTimeout);
        }
        return l;
    };
    while (result.bytes.size() < count && !port.input.empty()) {
        // A byte that was waiting before the read began counts as arriving at its start, so the
        // interval is not measured from a time before the read.
        const std::uint64_t at = std::max(port.input.front().atMs, startMs);
        if (returnAtOnce ? at > startMs : at > limit()) {
            break;
        }
        result.bytes.push_back(port.input.front().byte);
        port.input.pop_front();
        last = at;
    }
    // A full read ends with its last byte. A short one has to sit out the limit: with three of ten
    // bytes taken, the last at 1010, the example above ends at 1030.
    if (result.bytes.size() == count || returnAtOnce) {
        result.endMs = result.bytes.empty() ? startMs : last;
    } else {
        result.endMs = limit();
    }
    return result;
}

void FakeOs::PutOnLine(Handle port, std::span<const std::uint8_t> bytes) {
    // Logged before the responder runs, so writes that the responder makes itself come later in
    // the list.
    lineWrites_.push_back({port, nowMs_, {bytes.begin(), bytes.end()}});
    if (responder_) {
        Responder responder = responder_;  // the responder may replace itself
        responder(*this, port, bytes);
    }
}

BOOL FakeOs::Read(Handle file, void* buffer, DWORD count, DWORD* read, os::OVERLAPPED* overlapped) {
    Call& call = Record(Op::ReadFile, file);
    call.a = count;
    call.b = overlapped != nullptr;
    if (read != nullptr) {
        *read = 0;
    }
    Port* p = FindPort(file);
    if (p == nullptr) {
        return Fail(call, os::kErrorInvalidHandle);
    }
    ReadOutcome outcome;
    // Taken only once the handle is known to be a port, so a call on a closed one leaves the
    // script for the next read.
    if (!readScript_.empty()) {
        outcome = readScript_.front();
        readScript_.pop_front();
    }
    using Kind = ReadOutcome::Kind;
    if (outcome.kind == Kind::kFail) {
        return Fail(call, outcome.error);
    }
    // Without an OVERLAPPED a read cannot pend, so kNatural and kFailOnWait both finish right
    // here.
    const bool pend = overlapped != nullptr && outcome.kind != Kind::kCompleteAtOnce;
    if (pend) {
        // The entry is keyed by the address of the OVERLAPPED and holds the caller's buffer
        // pointer, so both must outlive the read. No bytes are taken yet; OverlappedResult does
        // that.
        pendingReads_[overlapped] = {file,   static_cast<std::uint8_t*>(buffer), count,
                                     nowMs_, outcome.kind == Kind::kFailOnWait,  outcome.error};
        return Fail(call, os::kErrorIoPending);
    }
    ReadResult r = ReadUnderTimeouts(*p, count, nowMs_);
    nowMs_ = std::max(nowMs_, r.endMs);
    if (!r.bytes.empty()) {
        std::memcpy(buffer, r.bytes.data(), r.bytes.size());
    }
    const auto got = static_cast<DWORD>(r.bytes.size());
    if (read != nullptr) {
        *read = got;
    }
    call.data = std::move(r.bytes);
    call.transferred = got;
    call.result = os::kTrue;
    lastError_ = 0;
    return os::kTrue;
}

BOOL FakeOs::Write(Handle file, const void* buffer, DWORD count, DWORD* written,
                   os::OVERLAPPED* overlapped) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Copied now, so a pending write does not depend on the caller's buffer.
    std::vector<std::uint8_t> data(bytes, bytes + count);
    {
        Call& call = Record(Op::WriteFile, file);
        call.a = count;
        call.b = overlapped != nullptr;
        call.data = data;
    }
    // An index, because the responder run by PutOnLine may record calls and so move the vector's
    // storage.
    const std::size_t index = calls_.size() - 1;
    if (written != nullptr) {
        *written = 0;
    }
    if (FindPort(file) == nullptr) {
        return Fail(calls_[index], os::kErrorInvalidHandle);
    }
    WriteOutcome outcome;
    if (!writeScript_.empty()) {
        outcome = writeScript_.front();
        writeScript_.pop_front();
    }
    using Kind = WriteOutcome::Kind;
    switch (outcome.kind) {
        case Kind::kFail:
            return Fail(calls_[index], outcome.error);
        case Kind::kPending:
            if (overlapped != nullptr) {
                pendingWrites_[overlapped] = {file, data, outcome.incompletePolls, outcome.count};
                return Fail(calls_[index], os::kErrorIoPending);
            }
            break;
        case Kind::kShort:
            data.resize(std::min<std::size_t>(data.size(), outcome.count));
            break;
        case Kind::kComplete:
            break;
    }
    const auto sent = static_cast<DWORD>(data.size());
    if (written != nullptr) {
        *written = sent;
    }
    calls_[index].transferred = sent;
    calls_[index].result = os::kTrue;
    lastError_ = 0;
    PutOnLine(file, data);
    // Cleared again because calls made by the responder may have left an error behind.
    lastError_ = 0;
    return os::kTrue;
}

BOOL FakeOs::OverlappedResult(Handle file, os::OVERLAPPED* overlapped, DWORD* transferred,
                              BOOL wait) {
    const std::size_t index = calls_.size();
    {
        Call& call = Record(Op::GetOverlappedResult, file);
        call.a = static_cast<DWORD>(wait);
    }
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (auto w = pendingWrites_.find(overlapped); w != pendingWrites_.end()) {
        if (w->second.incompletePolls > 0) {
            --w->second.incompletePolls;
            return Fail(calls_[index], os::kErrorIoIncomplete);
        }
        // Moved out and erased before PutOnLine, because the responder may start another write on
        // the same OVERLAPPED.
        PendingWrite done = std::move(w->second);
        pendingWrites_.erase(w);
        done.bytes.resize(std::min<std::size_t>(done.bytes.size(), done.count));
        if (transferred != nullptr) {
            *transferred = done.count;
        }
        calls_[index].transferred = done.count;
        calls_[index].result = os::kTrue;
        PutOnLine(done.port, done.bytes);
        lastError_ = 0;
        return os::kTrue;
    }
    auto r = pendingReads_.find(overlapped);
    if (r == pendingReads_.end()) {
        return Fail(calls_[index], os::kErrorInvalidParameter);
    }
    PendingRead pending = r->second;
    // The port may have been closed since the read began; then there is no queue to read from, and
    // the read counts as aborted.
    Port* p = FindPort(pending.port);
    if (p == nullptr) {
        pendingReads_.erase(r);
        return Fail(calls_[index], os::kErrorOperationAborted);
    }
    if (pending.failOnWait) {
        pendingReads_.erase(r);
        return Fail(calls_[index], pending.error);
    }
    // A poll does not move the clock. A read begun at 100 with only a constant of 160 and no bytes
    // ends at 260, so a poll at 200 is incomplete. ReadUnderTimeouts removes the bytes it takes,
    // hence the copy.
    if (!wait) {
        // Finished only if the time-outs already ended it: peek on a copy of the queue.
        Port copy = *p;
        if (ReadUnderTimeouts(copy, pending.count, pending.startMs).endMs > nowMs_) {
            return Fail(calls_[index], os::kErrorIoIncomplete);
        }
    }
    pendingReads_.erase(r);
    // Measured from the time of the ReadFile call, so bytes delivered since then count.
    ReadResult result = ReadUnderTimeouts(*p, pending.count, pending.startMs);
    // The read may have ended earlier than now, and the clock must not run backwards: an end at
    // 160 seen at 200 leaves it at 200.
    nowMs_ = std::max(nowMs_, result.endMs);
    if (!result.bytes.empty()) {
        std::memcpy(pending.buffer, result.bytes.data(), result.bytes.size());
    }
    const auto got = static_cast<DWORD>(result.bytes.size());
    if (transferred != nullptr) {
        *transferred = got;
    }
    calls_[index].data = std::move(result.bytes);
    calls_[index].transferred = got;
    calls_[index].result = os::kTrue;
    lastError_ = 0;
    return os::kTrue;
}

}  // namespace rfenc::fake
