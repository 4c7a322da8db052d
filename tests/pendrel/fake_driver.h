// SPDX-License-Identifier: MIT
// A scripted D2XX driver for the unit tests: it lists scripted serial numbers, answers each
// operation with a scripted status, delivers scripted reply bytes and records every call.
// Handles lie above 4 GiB so that any truncation to 32 bits shows.
//
// Time is virtual: bytes arrive at scheduled times, and a read that waits for bytes that have not
// arrived moves the clock on, up to its read time-out, instead of sleeping.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pendrel/driver.h"

namespace rfenc::pendrel::test {

enum class Op {
    List,
    Open,
    SetBaudRate,
    SetCharacteristics,
    SetTimeouts,
    Write,
    Read,
    Close,
    Purge,
    QueueStatus,
    SetLatencyTimer,
    GetLatencyTimer
};

struct Call {
    Op op = Op::List;
    FT_HANDLE handle = nullptr;
    std::string serial;                 // Open
    std::uint32_t a = 0, b = 0, c = 0;  // flags / baud / bits,stop,parity / read,write ms /
                                        // count / purge mask / latency ms
    std::vector<std::uint8_t> bytes;    // Write: the request
};

struct FakeDriver {
    // Whether BoundDriver() gives the fake at all.
    bool bound = true;

    // List: the serials written (as many as the caller's array holds) and the count reported.
    std::vector<std::string> listed;
    FT_STATUS listStatus = FT_OK;
    bool reportCount = false;
    std::uint32_t reportedCount = 0;

    // Per serial number; missing entries answer FT_OK.
    std::map<std::string, FT_STATUS> openStatus;
    std::map<std::string, FT_STATUS> baudStatus;
    std::map<std::string, FT_STATUS> characteristicsStatus;

    FT_STATUS writeStatus = FT_OK;
    FT_STATUS readStatus = FT_OK;
    FT_STATUS closeStatus = FT_OK;
    // The encoder's answer to the next write: it arrives as soon as the write is done. A read takes
    // at most what it asks for; the rest waits for the next read.
    std::vector<std::uint8_t> replyBytes;
    // When set, called for every write instead (it schedules bytes with Deliver).
    std::function<void(FakeDriver&, const std::vector<std::uint8_t>& request)> responder;

    // Whether the driver offers the optional operations.
    bool hasPurge = true;
    bool hasQueueStatus = true;
    bool hasSetLatencyTimer = true;
    bool hasGetLatencyTimer = true;

    // The chip's latency timer: what the get reports, and the statuses of get and set (a set
    // that fails leaves the value alone).
    std::uint8_t latencyMs = 16;
    FT_STATUS getLatencyStatus = FT_OK;
    FT_STATUS setLatencyStatus = FT_OK;
    // The shortest timer the driver takes; a set below it gives FT_INVALID_PARAMETER (FTDI's D2XX
    // driver takes 2 to 255).
    std::uint8_t minLatencyMs = 1;

    // Virtual time and the bytes on their way, in order of arrival.
    struct Arrival {
        std::uint64_t atMs;
        std::uint8_t byte;
    };
    std::uint64_t nowMs = 0;
    std::uint32_t readTimeoutMs = 0;
    std::deque<Arrival> arrivals;
    // Schedules bytes to arrive `delayMs` from now, never before bytes scheduled earlier (the
    // encoder answers in order).
    void Deliver(const std::vector<std::uint8_t>& bytes, std::uint64_t delayMs = 0);
    // Bytes that have arrived by now and wait to be read.
    std::size_t Waiting() const;

    std::vector<Call> calls;

    std::vector<Call> CallsOf(Op op) const;
    std::vector<Op> Ops() const;
    // The handle the fake gives the device listed at `index`.
    static FT_HANDLE HandleOf(std::size_t index);
    static std::intptr_t ReaderOf(std::size_t index) {
        return reinterpret_cast<std::intptr_t>(HandleOf(index));
    }
};

// The fake behind BoundDriver(), fresh for each test via ResetFakeDriver().
FakeDriver& Fake();
void ResetFakeDriver();

}  // namespace rfenc::pendrel::test
