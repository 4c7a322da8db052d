// SPDX-License-Identifier: MIT
#include "tests/pendrel/fake_driver.h"

#include "pendrel/line_states.h"

#include <algorithm>
#include <cstring>

namespace rfenc::pendrel::test {

namespace {

// Keeps the one scripted state behind the D2xxDriver table that BoundDriver hands out. A test
// resets and fills it through Fake(); each operation then records its call, failing ones included,
// and answers from the script. A write schedules reply bytes, and reads, purges and queue status
// take, drop or count them against the virtual clock nowMs. A handle encodes an index into listed,
// which is how an operation finds its per-serial status, so listed must keep its order while
// handles are in use.
FakeDriver g_fake;

#if UINTPTR_MAX > 0xFFFFFFFFu
// The first device gets 0xABCD00000010. Cut to 32 bits that is 0x10, which SerialOfHandle maps to
// no device.
constexpr std::uintptr_t kHandleBase = 0xABCD'0000'0000u;
#else
// The top bit is set, so with 32-bit pointers ReaderOf gives negative values.
constexpr std::uintptr_t kHandleBase = 0xAB00'0000u;
#endif
constexpr std::uintptr_t kHandleStep = 0x10;

// Undoes HandleOf: base + 0x20 gives 0x20 / 0x10 - 1 = index 1. A value below the first handle,
// off the 0x10 grid or past the end of listed gives an empty string.
std::string SerialOfHandle(FT_HANDLE handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value < kHandleBase + kHandleStep || (value - kHandleBase) % kHandleStep != 0) {
        return {};
    }
    const std::size_t index = (value - kHandleBase) / kHandleStep - 1;
    return index < g_fake.listed.size() ? g_fake.listed[index] : std::string{};
}

Call Record(Op op, FT_HANDLE handle, std::uint32_t a = 0, std::uint32_t b = 0,
            std::uint32_t c = 0) {
    Call call;
    call.op = op;
    call.handle = handle;
    call.a = a;
    call.b = b;
    call.c = c;
    return call;
}

FT_STATUS StatusFor(const std::map<std::string, FT_STATUS>& table, const std::string& serial) {
    const auto it = table.find(serial);
    return it == table.end() ? FT_OK : it->second;
}

// Behaves as a listing by serial number whatever the flags say; they are only recorded. arg1 is
// the array of buffer pointers, arg2 the count.
FT_STATUS ListDevices(void* arg1, void* arg2, std::uint32_t flags) {
    g_fake.calls.push_back(Record(Op::List, nullptr, flags));
    if (g_fake.listStatus != FT_OK) {
        return g_fake.listStatus;
    }
    auto** buffers = static_cast<char**>(arg1);
    std::uint32_t written = 0;
    for (const std::string& serial : g_fake.listed) {
        // The null entry ends the caller's array: with three serials and two buffers the loop
        // stops at buffers[2] and written is 2.
        if (buffers[written] == nullptr) {
            break;
        }
        // 15 characters and the terminating null fill a 16-byte buffer.
        const std::size_t length = std::min<std::size_t>(serial.size(), 15);
        std::memcpy(buffers[written], serial.data(), length);
        buffers[written][length] = '\0';
        ++written;
    }
    *static_cast<std::uint32_t*>(arg2) = g_fake.reportCount ? g_fake.reportedCount : written;
    return FT_OK;
}

FT_STATUS OpenEx(void* arg, std::uint32_t flags, FT_HANDLE* handle) {
    const std::string serial(static_cast<const char*>(arg));
    Call call = Record(Op::Open, nullptr, flags);
    call.serial = serial;
    g_fake.calls.push_back(call);
    const FT_STATUS status = StatusFor(g_fake.openStatus, serial);
    // On failure the caller's handle stays as it was. A serial that is not in listed still opens
    // by default, with the handle one past the last listed device.
    if (status == FT_OK) {
        const auto it = std::find(g_fake.listed.begin(), g_fake.listed.end(), serial);
        *handle = FakeDriver::HandleOf(static_cast<std::size_t>(it - g_fake.listed.begin()));
    }
    return status;
}

FT_STATUS SetBaudRate(FT_HANDLE handle, std::uint32_t baud) {
    g_fake.calls.push_back(Record(Op::SetBaudRate, handle, baud));
    return StatusFor(g_fake.baudStatus, SerialOfHandle(handle));
}

FT_STATUS SetCharacteristics(FT_HANDLE handle, std::uint8_t bits, std::uint8_t stop,
                             std::uint8_t parity) {
    g_fake.calls.push_back(Record(Op::SetCharacteristics, handle, bits, stop, parity));
    return StatusFor(g_fake.characteristicsStatus, SerialOfHandle(handle));
}

// Only the read time-out has an effect, as the deadline in Read; writes finish at once.
FT_STATUS SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) {
    g_fake.calls.push_back(Record(Op::SetTimeouts, handle, readMs, writeMs));
    g_fake.readTimeoutMs = readMs;
    return FT_OK;
}

FT_STATUS Write(FT_HANDLE handle, void* buffer, std::uint32_t count, std::uint32_t* written) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    Call call = Record(Op::Write, handle, count);
    call.bytes.assign(bytes, bytes + count);
    g_fake.calls.push_back(call);
    *written = g_fake.writeStatus == FT_OK ? count : 0;
    // The call is already recorded when the responder runs, so a responder can count the writes so
    // far. A failed write delivers nothing and leaves replyBytes for the next one that succeeds.
    if (g_fake.writeStatus == FT_OK) {
        if (g_fake.responder) {
            g_fake.responder(g_fake, call.bytes);
        } else {
            g_fake.Deliver(g_fake.replyBytes);
            // Makes the answer good for one write; the next write gets nothing unless the test
            // sets new bytes.
            g_fake.replyBytes.clear();
        }
    }
    return g_fake.writeStatus;
}

// Takes what has arrived; waits (in virtual time) for the rest up to the read time-out.
FT_STATUS Read(FT_HANDLE handle, void* buffer, std::uint32_t count, std::uint32_t* read) {
    g_fake.calls.push_back(Record(Op::Read, handle, count));
    // With nowMs 100 and a time-out of 50, a byte due at 150 is still taken, one due at 151 stays
    // queued, and the clock ends at 150.
    const std::uint64_t deadline = g_fake.nowMs + g_fake.readTimeoutMs;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t delivered = 0;
    while (delivered < count && !g_fake.arrivals.empty() &&
           g_fake.arrivals.front().atMs <= deadline) {
        // The max keeps the clock from running back for bytes that arrived before this read.
        g_fake.nowMs = std::max(g_fake.nowMs, g_fake.arrivals.front().atMs);
        out[delivered++] = g_fake.arrivals.front().byte;
        g_fake.arrivals.pop_front();
    }
    // A short read has used up its whole time-out, while a full one leaves the clock at the last
    // byte it took.
    if (delivered < count) {
        g_fake.nowMs = std::max(g_fake.nowMs, deadline);
    }
    *read = delivered;
    // An error status does not undo the read: the bytes are gone from the queue and the count is
    // set.
    return g_fake.readStatus;
}

FT_STATUS Purge(FT_HANDLE handle, std::uint32_t mask) {
    g_fake.calls.push_back(Record(Op::Purge, handle, mask));
    if ((mask & FT_PURGE_RX) != 0) {
        // arrivals is sorted by time, so the loop can stop at the first byte still on its way;
        // that byte survives the purge.
        while (!g_fake.arrivals.empty() && g_fake.arrivals.front().atMs <= g_fake.nowMs) {
            g_fake.arrivals.pop_front();
        }
    }
    return FT_OK;
}

// Asking does not move the clock, so a loop that does nothing but poll gets the same count each
// time.
FT_STATUS QueueStatus(FT_HANDLE handle, std::uint32_t* received) {
    g_fake.calls.push_back(Record(Op::QueueStatus, handle));
    *received = static_cast<std::uint32_t>(g_fake.Waiting());
    return FT_OK;
}

FT_STATUS SetLatencyTimer(FT_HANDLE handle, std::uint8_t milliseconds) {
    g_fake.calls.push_back(Record(Op::SetLatencyTimer, handle, milliseconds));
    if (milliseconds < g_fake.minLatencyMs) {
        return FT_INVALID_PARAMETER;
    }
    if (g_fake.setLatencyStatus == FT_OK) {
        g_fake.latencyMs = milliseconds;
    }
    return g_fake.setLatencyStatus;
}

FT_STATUS GetLatencyTimer(FT_HANDLE handle, std::uint8_t* milliseconds) {
    g_fake.calls.push_back(Record(Op::GetLatencyTimer, handle));
    if (g_fake.getLatencyStatus == FT_OK) {
        *milliseconds = g_fake.latencyMs;
    }
    return g_fake.getLatencyStatus;
}

// Invalidates nothing: later calls on the handle are recorded and answered as before, so use after
// close shows only in the order of calls.
FT_STATUS Close(FT_HANDLE handle) {
    g_fake.calls.push_back(Record(Op::Close, handle));
    return g_fake.closeStatus;
}

// Lives outside g_fake, so ResetFakeDriver leaves a pointer from BoundDriver valid.
D2xxDriver g_table{};

}  // namespace

// Keeps arrivals sorted, which Read, Purge and Waiting rely on. With nowMs 10 and the last queued
// byte due at 60, a delay of 20 gives 60, not 30. The bytes of one call share one arrival time.
void FakeDriver::Deliver(const std::vector<std::uint8_t>& bytes, std::uint64_t delayMs) {
    std::uint64_t at = nowMs + delayMs;
    if (!arrivals.empty()) {
        at = std::max(at, arrivals.back().atMs);
    }
    for (std::uint8_t byte : bytes) {
        arrivals.push_back({at, byte});
    }
}

std::size_t FakeDriver::Waiting() const {
    return static_cast<std::size_t>(
        std::find_if(arrivals.begin(), arrivals.end(),
                     [this](const Arrival& arrival) { return arrival.atMs > nowMs; }) -
        arrivals.begin());
}

std::vector<Call> FakeDriver::CallsOf(Op op) const {
    std::vector<Call> selected;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(selected),
                 [op](const Call& call) { return call.op == op; });
    return selected;
}

std::vector<Op> FakeDriver::Ops() const {
    std::vector<Op> ops;
    for (const Call& call : calls) {
        ops.push_back(call.op);
    }
    return ops;
}

// The + 1 keeps index 0 off the bare base address.
FT_HANDLE FakeDriver::HandleOf(std::size_t index) {
    return reinterpret_cast<FT_HANDLE>(kHandleBase + kHandleStep * (index + 1));
}

FakeDriver& Fake() {
    return g_fake;
}

void ResetFakeDriver() {
    g_fake = FakeDriver{};
    // Each test is a process of its own that has used its devices before, without a failure.
    Lines().Reset(LineState::kInStep);
}

}  // namespace rfenc::pendrel::test

namespace rfenc::pendrel {
std::uint64_t LinkClockMs() {
    return test::Fake().nowMs;
}

// Rebuilds the table from the has... flags on each call. A flag changed by a test takes effect at
// the next call, then also through pointers handed out earlier, as they share g_table.
const D2xxDriver* BoundDriver() {
    using namespace test;
    if (!Fake().bound) {
        return nullptr;
    }
    g_table = D2xxDriver{ListDevices,
                         OpenEx,
                         SetBaudRate,
                         SetCharacteristics,
                         SetTimeouts,
                         Write,
                         Read,
                         Close,
                         Fake().hasPurge ? Purge : nullptr,
                         Fake().hasQueueStatus ? QueueStatus : nullptr,
                         Fake().hasSetLatencyTimer ? SetLatencyTimer : nullptr,
                         Fake().hasGetLatencyTimer ? GetLatencyTimer : nullptr};
    return &g_table;
}
}  // namespace rfenc::pendrel
