// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/fake/fake_os.h"

namespace rfenc::fake {

namespace {

constexpr DWORD kMaxDword = std::numeric_limits<DWORD>::max();

// Handles above 4 GiB on 64-bit builds, so that a handle cut to 32 bits shows.
std::uintptr_t HandleBase() {
    return sizeof(void*) == 8 ? static_cast<std::uintptr_t>(0x1'0000'0000ull) : 0x10000u;
}

os::DCB DefaultDcb() {
    os::DCB dcb{};
    dcb.DCBlength = sizeof(os::DCB);
    dcb.BaudRate = 9600;
    dcb.fBinary = 1;
    dcb.ByteSize = 8;
    return dcb;
}

}  // namespace

FakeOs& FakeOs::Get() {
    static FakeOs instance = [] {
        FakeOs fresh;
        fresh.Reset();
        return fresh;
    }();
    return instance;
}

void FakeOs::Reset() {
    *this = FakeOs{};
    initialDcb_ = DefaultDcb();
}

Call& FakeOs::Record(Op op, Handle handle) {
    Call call;
    call.op = op;
    call.atMs = nowMs_;
    call.handle = handle;
    calls_.push_back(std::move(call));
    return calls_.back();
}

BOOL FakeOs::Fail(Call& call, DWORD error) {
    lastError_ = error;
    call.result = os::kFalse;
    call.lastError = error;
    return os::kFalse;
}

FakeOs::Port* FakeOs::FindPort(Handle handle) {
    auto it = ports_.find(handle);
    return it == ports_.end() ? nullptr : &it->second;
}

const FakeOs::Port* FakeOs::FindPort(Handle handle) const {
    auto it = ports_.find(handle);
    return it == ports_.end() ? nullptr : &it->second;
}

void FakeOs::FailNextCreateFile(DWORD error) {
    createFileFailures_.push_back(error);
}

void FakeOs::FailNextSetCommState(DWORD error) {
    setStateFailures_.push_back(error);
}

os::DCB FakeOs::PortDcb(Handle port) const {
    const Port* p = FindPort(port);
    return p ? p->dcb : os::DCB{};
}

os::COMMTIMEOUTS FakeOs::PortTimeouts(Handle port) const {
    const Port* p = FindPort(port);
    return p ? p->timeouts : os::COMMTIMEOUTS{};
}

bool FakeOs::IsOpen(Handle handle) const {
    return handles_.count(handle) != 0;
}

void FakeOs::Deliver(Handle port, std::span<const std::uint8_t> bytes, std::uint64_t delayMs,
                     std::uint64_t perByteMs) {
    Port* p = FindPort(port);
    if (p == nullptr) {
        return;
    }
    // Arrivals stay in time order even when deliveries overlap.
    std::uint64_t at = nowMs_ + delayMs;
    if (!p->input.empty()) {
        at = std::max(at, p->input.back().atMs);
    }
    for (std::uint8_t byte : bytes) {
        p->input.push_back({at, byte});
        at += perByteMs;
    }
}

void FakeOs::Deliver(std::span<const std::uint8_t> bytes, std::uint64_t delayMs,
                     std::uint64_t perByteMs) {
    Deliver(lastPort_, bytes, delayMs, perByteMs);
}

std::size_t FakeOs::ArrivedInput(Handle port) const {
    const Port* p = FindPort(port);
    if (p == nullptr) {
        return 0;
    }
    return static_cast<std::size_t>(std::count_if(
        p->input.begin(), p->input.end(), [&](const Arrival& a) { return a.atMs <= nowMs_; }));
}

std::vector<Call> FakeOs::CallsOf(Op op) const {
    std::vector<Call> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [op](const Call& c) { return c.op == op; });
    return out;
}

std::size_t FakeOs::Count(Op op) const {
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [op](const Call& c) { return c.op == op; }));
}

std::vector<std::uint8_t> FakeOs::AllWrittenBytes() const {
    std::vector<std::uint8_t> out;
    for (const LineWrite& w : lineWrites_) {
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    return out;
}

Handle FakeOs::CreateFile(const char* name, DWORD access, DWORD share, DWORD disposition,
                          DWORD flags) {
    Call& call = Record(Op::CreateFileA, nullptr);
    call.name = name ? name : "";
    call.a = access;
    call.b = share;
    call.c = disposition;
    call.d = flags;
    DWORD error = 0;
    if (!createFileFailures_.empty()) {
        error = createFileFailures_.front();
        createFileFailures_.pop_front();
    } else if (call.name.empty()) {
        error = os::kErrorFileNotFound;
    } else {
        for (const auto& [handle, port] : ports_) {
            if (port.name == call.name) {
                error = os::kErrorAccessDenied;  // share mode 0: already open
            }
        }
    }
    if (error != 0) {
        Fail(call, error);
        call.handle = os::InvalidHandle();
        return os::InvalidHandle();
    }
    nextHandle_ += 0x100;
    Handle handle = reinterpret_cast<Handle>(HandleBase() + nextHandle_);
    Port port;
    port.name = call.name;
    port.overlapped = (flags & os::kFileFlagOverlapped) != 0;
    port.dcb = initialDcb_;
    ports_[handle] = std::move(port);
    handles_[handle] = true;
    lastPort_ = handle;
    call.handle = handle;
    call.result = 1;
    lastError_ = 0;
    return handle;
}

BOOL FakeOs::Close(Handle handle) {
    Call& call = Record(Op::CloseHandle, handle);
    if (handles_.erase(handle) == 0) {
        return Fail(call, os::kErrorInvalidHandle);
    }
    ports_.erase(handle);
    call.result = os::kTrue;
    return os::kTrue;
}

Handle FakeOs::CreateEvent(BOOL manualReset, BOOL initialState, const char* name) {
    Call& call = Record(Op::CreateEventA, nullptr);
    call.name = name ? name : "";
    call.a = static_cast<DWORD>(manualReset);
    call.b = static_cast<DWORD>(initialState);
    nextHandle_ += 0x100;
    Handle handle = reinterpret_cast<Handle>(HandleBase() + nextHandle_ + 0x10);
    handles_[handle] = false;
    call.handle = handle;
    call.result = 1;
    return handle;
}

BOOL FakeOs::Setup(Handle port, DWORD inQueue, DWORD outQueue) {
    Call& call = Record(Op::SetupComm, port);
    call.a = inQueue;
    call.b = outQueue;
    if (FindPort(port) == nullptr) {
        return Fail(call, os::kErrorInvalidHandle);
    }
    call.result = os::kTrue;
    return os::kTrue;
}

BOOL FakeOs::Purge(Handle port, DWORD flags) {
    Call& call = Record(Op::PurgeComm, port);
    call.a = flags;
    Port* p = FindPort(port);
    if (p == nullptr) {
        return Fail(call, os::kErrorInvalidHandle);
    }
    if (flags & os::kPurgeRxClear) {
        std::erase_if(p->input, [&](const Arrival& a) { return a.atMs <= nowMs_; });
    }
    if (flags & os::kPurgeRxAbort) {
        std::erase_if(pendingReads_, [&](const auto& e) { return e.second.port == port; });
    }
    if (flags & os::kPurgeTxAbort) {
        std::erase_if(pendingWrites_, [&](const auto& e) { return e.second.port == port; });
    }
    call.result = os::kTrue;
    return os::kTrue;
}

BOOL FakeOs::GetState(Handle port, os::DCB* dcb) {
    Call& call = Record(Op::GetCommState, port);
    Port* p = FindPort(port);
    if (p == nullptr) {
        return Fail(call, os::kErrorInvalidHandle);
    }
    *dcb = p->dcb;
    call.dcb = p->dcb;
    call.result = os::kTrue;
    return os::kTrue;
}

BOOL FakeOs::SetState(Handle port, const os::DCB* dcb) {
    Call& call = Record(Op::SetCommState, port);
    call.dcb = *dcb;
    Port* p = FindPort(port);
    if (p == nullptr) {
        return Fail(call, os::kErrorInvalidHandle);
    }
    if (!setStateFailures_.empty()) {
        DWORD error = setStateFailures_.front();
        setStateFailures_.pop_front();
        return Fail(call, error);
    }
    p->dcb = *dcb;
    call.result = os::kTrue;
    return os::kTrue;
}

BOOL FakeOs::GetTimeouts(Handle port, os::COMMTIMEOUTS* timeouts) {
    Call& call = Record(Op::GetCommTimeouts, port);
    Port* p = FindPort(port);
    if (p == nullptr) {
        return Fail(call, os::kErrorInvalidHandle);
    }
    *timeouts = p->timeouts;
    call.timeouts = p->timeouts;
    call.result = os::kTrue;
    return os::kTrue;
}

BOOL FakeOs::SetTimeouts(Handle port, const os::COMMTIMEOUTS* timeouts) {
    Call& call = Record(Op::SetCommTimeouts, port);
    call.timeouts = *timeouts;
    Port* p = FindPort(port);
    if (p == nullptr) {
        return Fail(call, os::kErrorInvalidHandle);
    }
    p->timeouts = *timeouts;
    call.result = os::kTrue;
    return os::kTrue;
}

BOOL FakeOs::ClearError(Handle port, DWORD* errors, os::COMSTAT* stat) {
    Call& call = Record(Op::ClearCommError, port);
    Port* p = FindPort(port);
    if (p == nullptr) {
        return Fail(call, os::kErrorInvalidHandle);
    }
    DWORD word = 0;
    if (!commErrorScript_.empty()) {
        word = commErrorScript_.front();
        commErrorScript_.pop_front();
    }
    call.a = word;
    if (errors != nullptr) {
        *errors = word;
    }
    if (stat != nullptr) {
        *stat = os::COMSTAT{};
        stat->cbInQue = static_cast<DWORD>(ArrivedInput(port));
        stat->cbOutQue = outQueue_ ? outQueue_(nowMs_) : 0;
    }
    call.result = os::kTrue;
    return os::kTrue;
}

// When a read of `count` bytes started at `startMs` ends under the port's COMMTIMEOUTS, and
// which of the scheduled bytes it takes.
FakeOs::ReadResult FakeOs::ReadUnderTimeouts(Port& port, DWORD count, std::uint64_t startMs) {
    const os::COMMTIMEOUTS& t = port.timeouts;
    ReadResult result{{}, startMs};
    if (count == 0) {
        return result;
    }
    const bool returnAtOnce = t.ReadIntervalTimeout == kMaxDword &&
                              t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    const bool hasTotal = t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0;
    const bool hasInterval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != kMaxDword;
    const std::uint64_t deadline =
        startMs + std::uint64_t{t.ReadTotalTimeoutMultiplier} * count + t.ReadTotalTimeoutConstant;

    std::uint64_t last = startMs;
    auto limit = [&]() {
        std::uint64_t l = hasTotal ? deadline : startMs + kFakeForeverMs;
        if (hasInterval && !result.bytes.empty()) {
            l = std::min(l, last + t.ReadIntervalTimeout);
        }
        return l;
    };
    while (result.bytes.size() < count && !port.input.empty()) {
        const std::uint64_t at = std::max(port.input.front().atMs, startMs);
        if (returnAtOnce ? at > startMs : at > limit()) {
            break;
        }
        result.bytes.push_back(port.input.front().byte);
        port.input.pop_front();
        last = at;
    }
    if (result.bytes.size() == count || returnAtOnce) {
        result.endMs = result.bytes.empty() ? startMs : last;
    } else {
        result.endMs = limit();
    }
    return result;
}

void FakeOs::PutOnLine(Handle port, std::span<const std::uint8_t> bytes) {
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
    if (!readScript_.empty()) {
        outcome = readScript_.front();
        readScript_.pop_front();
    }
    using Kind = ReadOutcome::Kind;
    if (outcome.kind == Kind::kFail) {
        return Fail(call, outcome.error);
    }
    const bool pend = overlapped != nullptr && outcome.kind != Kind::kCompleteAtOnce;
    if (pend) {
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
    std::vector<std::uint8_t> data(bytes, bytes + count);
    {
        Call& call = Record(Op::WriteFile, file);
        call.a = count;
        call.b = overlapped != nullptr;
        call.data = data;
    }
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
    Port* p = FindPort(pending.port);
    if (p == nullptr) {
        pendingReads_.erase(r);
        return Fail(calls_[index], os::kErrorOperationAborted);
    }
    if (pending.failOnWait) {
        pendingReads_.erase(r);
        return Fail(calls_[index], pending.error);
    }
    if (!wait) {
        // Finished only if the time-outs already ended it: peek on a copy of the queue.
        Port copy = *p;
        if (ReadUnderTimeouts(copy, pending.count, pending.startMs).endMs > nowMs_) {
            return Fail(calls_[index], os::kErrorIoIncomplete);
        }
    }
    pendingReads_.erase(r);
    ReadResult result = ReadUnderTimeouts(*p, pending.count, pending.startMs);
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

void FakeOs::SleepFor(DWORD ms, Op op, BOOL alertable) {
    Call& call = Record(op, nullptr);
    call.a = ms;
    call.b = static_cast<DWORD>(alertable);
    nowMs_ += ms;
}

DWORD FakeOs::TickCount() {
    ++tickCalls_;
    const auto tick = static_cast<DWORD>(tickOrigin_ + nowMs_);
    nowMs_ += tickStepMs_;
    return tick;
}

BOOL FakeOs::Beep(unsigned type) {
    Call& call = Record(Op::MessageBeep, nullptr);
    call.a = type;
    call.result = os::kTrue;
    return os::kTrue;
}

}  // namespace rfenc::fake
