// A scripted D2XX driver for the unit tests: it lists scripted serial numbers, answers each
// operation with a scripted status, delivers scripted reply bytes and records every call.
// Handles lie above 4 GiB so that any truncation to 32 bits shows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pendrel/driver.h"

namespace rfenc::pendrel::test {

enum class Op { List, Open, SetBaudRate, SetCharacteristics, SetTimeouts, Write, Read, Close };

struct Call {
    Op op = Op::List;
    FT_HANDLE handle = nullptr;
    std::string serial;                 // Open
    std::uint32_t a = 0, b = 0, c = 0;  // flags / baud / bits,stop,parity / read,write ms / count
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
    // Bytes that arrive for the next reads; a read takes at most what it asks for.
    std::vector<std::uint8_t> replyBytes;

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
