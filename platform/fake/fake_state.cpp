// SPDX-License-Identifier: MIT
// The scripted OS's state: ports and events, their settings, purges and errors, and the clock.
#include <algorithm>
#include <iterator>

#include "platform/fake/fake_os.h"

namespace rfenc::fake {

namespace {

// Handles above 4 GiB on 64-bit builds, so that a handle cut to 32 bits shows.
std::uintptr_t HandleBase() {
    // The low 32 bits of the 64-bit base are zero, so a first handle of 0x1'0000'0100 cut to 32
    // bits becomes 0x100, which matches no open handle. 32-bit builds use 0x10000, since the
    // larger base does not fit in a pointer.
    return sizeof(void*) == 8 ? static_cast<std::uintptr_t>(0x1'0000'0000ull) : 0x10000u;
}

// What a new port reports until SetInitialDcb replaces it: 9600 baud, 8 data bits, binary mode.
// The fields left at zero mean no parity and one stop bit.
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
    // Reset runs once, on first use, because a plainly constructed FakeOs has an all-zero initial
    // DCB. Later calls return the same instance with whatever state the last test left in it.
    static FakeOs instance = [] {
        FakeOs fresh;
        fresh.Reset();
        return fresh;
    }();
    return instance;
}

// Handle numbering starts over as well, so a handle kept from before a reset can equal one given
// out after it.
void FakeOs::Reset() {
    *this = FakeOs{};
    // Must come after the assignment, which zeroes initialDcb_.
    initialDcb_ = DefaultDcb();
}

// The reference points into calls_, so it holds only until the next recorded call or ClearCalls.
// Code that can run a responder before it finishes the record must keep an index instead.
Call& FakeOs::Record(Op op, Handle handle) {
    Call call;
    call.op = op;
    call.atMs = nowMs_;
    call.handle = handle;
    calls_.push_back(std::move(call));
    return calls_.back();
}

// Also used for outcomes that are not errors, such as a pending transfer, because Windows reports
// those as FALSE plus an error code too.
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
    // With the last arrival at 100 ms, a delivery made at 50 ms with a delay of 10 starts at 100,
    // not 60; at 2 ms per byte its bytes come at 100, 102 and 104. Reads look only at the front of
    // the queue, so they depend on this order.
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
    // Bytes that were on their way when the port was last closed come in now; those that arrived
    // while nobody had it open are lost.
    if (auto line = inFlight_.find(call.name); line != inFlight_.end()) {
        std::erase_if(line->second, [&](const Arrival& a) { return a.atMs <= nowMs_; });
        port.input = std::move(line->second);
        inFlight_.erase(line);
    }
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
    if (auto port = ports_.find(handle); port != ports_.end()) {
        // The device does not know the host closed its port: what it still sends comes in on the
        // next open.
        std::erase_if(port->second.input, [&](const Arrival& a) { return a.atMs <= nowMs_; });
        inFlight_[port->second.name] = std::move(port->second.input);
        ports_.erase(port);
    }
    call.result = os::kTrue;
    return os::kTrue;
}

Handle FakeOs::CreateEvent(BOOL manualReset, BOOL initialState, const char* name) {
    Call& call = Record(Op::CreateEventA, nullptr);
    call.name = name ? name : "";
    call.a = static_cast<DWORD>(manualReset);
    call.b = static_cast<DWORD>(initialState);
    nextHandle_ += 0x100;
    // Ports and events share one counter, and the extra 0x10 tells events apart: a port opened
    // first gets base + 0x100, an event created next gets base + 0x210.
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
    // Clears only what has arrived: at 100 ms a byte due at 90 is dropped, while one due at 110
    // still comes.
    if (flags & os::kPurgeRxClear) {
        std::erase_if(p->input, [&](const Arrival& a) { return a.atMs <= nowMs_; });
    }
    // An aborted read is forgotten, so asking for its result later fails with an invalid
    // parameter. An aborted write never reaches the line.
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
    // Recorded before any check, so a test can see the settings that a failed call tried to apply;
    // the port keeps its old ones.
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
    // A scripted word is reported once and then gone, just as the real call clears the errors it
    // reports.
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

// The call is recorded before the clock moves, so its atMs is the time the sleep began.
void FakeOs::SleepFor(DWORD ms, Op op, BOOL alertable) {
    Call& call = Record(op, nullptr);
    call.a = ms;
    call.b = static_cast<DWORD>(alertable);
    nowMs_ += ms;
}

DWORD FakeOs::TickCount() {
    ++tickCalls_;
    // The sum is cut to 32 bits and wraps as the real counter does: origin 0xFFFFFFF0 at 32 ms
    // gives 0x10. The step comes afterwards, so the caller gets the time before it.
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
