// SPDX-License-Identifier: MIT
// The libftdi1 backend against a scripted libftdi1 stand-in with a virtual clock: listing, opening
// by serial number, line settings, the read that waits for its time-out, and handle checks. The
// last tests run the library itself over the backend.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "include/pendrel.h"
#include "pendrel/ftdi_backend.h"
#include "pendrel/line_states.h"
#include "tests/pendrel/fake_libftdi.h"

namespace rfenc::pendrel {
namespace {

using fake_libftdi::Bytes;
using fake_libftdi::g_api;
using fake_libftdi::g_usb;

class FtdiBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_libftdi::Reset();
        driver_ = ftdi::Driver();
        // Each test is a process of its own that has used its devices before, without a failure.
        Lines().Reset(LineState::kInStep);
    }
    void TearDown() override {
        for (FT_HANDLE handle : open_) {
            driver_.close(handle);
        }
        EXPECT_EQ(g_usb.liveLists, 0) << "device lists leaked";
        EXPECT_EQ(g_usb.liveContexts, 0) << "contexts leaked";
    }

    // Registers the handle for TearDown. EXPECT does not stop the test, so after a failed open the
    // caller goes on with a null handle.
    FT_HANDLE Open(const char* serial) {
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(driver_.openEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle),
                  FT_OK);
        open_.push_back(handle);
        return handle;
    }

    D2xxDriver driver_{};
    std::vector<FT_HANDLE> open_;
};

// A D2XX list array of `buffers` 16-byte buffers and the null that ends it.
struct ListArray {
    // The extra pointer stays null as the end mark. The others point into storage, so storage must
    // not be resized, and a copy would still point at the original's buffers.
    explicit ListArray(std::size_t buffers) : storage(buffers), pointers(buffers + 1, nullptr) {
        for (std::size_t i = 0; i < buffers; ++i) {
            // A filler that shows whether a buffer was written.
            storage[i].fill('#');
            pointers[i] = storage[i].data();
        }
    }
    std::vector<std::array<char, 16>> storage;
    std::vector<char*> pointers;
};

TEST_F(FtdiBackendTest, ListsReadableSerialsAsManyAsFitAtMost15Characters) {
    // LOCKED has an unreadable serial and is left out of listing and count: five buffers give 3
    // devices, and X moves up to index 2.
    g_usb.devices = {{"Q9ABC"}, {"VERYLONGSERIAL-1234"}, {"LOCKED", false}, {"X"}};

    ListArray two(2);
    // Starts at a wrong value, so a count that was not written shows.
    std::uint32_t count = 99;
    ASSERT_EQ(
        driver_.listDevices(two.pointers.data(), &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER),
        FT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(two.storage[0].data(), "Q9ABC");
    EXPECT_STREQ(two.storage[1].data(), "VERYLONGSERIAL-");

    ListArray five(5);
    ASSERT_EQ(
        driver_.listDevices(five.pointers.data(), &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER),
        FT_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_STREQ(five.storage[2].data(), "X");
    EXPECT_EQ(five.storage[3][0], '#') << "no buffer beyond the count is written";

    // For a bare count the first argument is the counter itself and the second is unused. LOCKED
    // is left out here too.
    ASSERT_EQ(driver_.listDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(count, 3u);
}

TEST_F(FtdiBackendTest, ListingFailuresAreReported) {
    ListArray one(1);
    std::uint32_t count = 0;
    // FT_LIST_ALL alone does not say which string to list, so it is refused.
    EXPECT_EQ(driver_.listDevices(one.pointers.data(), &count, FT_LIST_ALL), FT_INVALID_PARAMETER);

    g_usb.findFails = true;
    // Any error will do here; the test does not pin the code.
    EXPECT_NE(
        driver_.listDevices(one.pointers.data(), &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER),
        FT_OK);
    g_usb.findFails = false;
    g_usb.contextFails = true;
    EXPECT_NE(
        driver_.listDevices(one.pointers.data(), &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER),
        FT_OK);

    g_usb.contextFails = false;
    // No device is a success with count 0, unlike a failed search; the 7 shows that the count is
    // overwritten.
    count = 7;
    EXPECT_EQ(
        driver_.listDevices(one.pointers.data(), &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER),
        FT_OK);
    EXPECT_EQ(count, 0u) << "no device attached";
}

TEST_F(FtdiBackendTest, OpensBySerialNumberFullOrAsListed) {
    g_usb.devices = {{"A1"}, {"Q9"}, {"VERYLONGSERIAL-1234"}};
    FT_HANDLE q9 = Open("Q9");
    // The name is the 15-character form a listing gives. It has to lead back to the device with
    // the longer serial, or a listed encoder could not be opened.
    FT_HANDLE longOne = Open("VERYLONGSERIAL-");
    EXPECT_NE(q9, nullptr);
    EXPECT_NE(longOne, q9);
    EXPECT_EQ(g_usb.opened, (std::vector<std::string>{"Q9", "VERYLONGSERIAL-1234"}));

    EXPECT_EQ(driver_.setBaudRate(q9, 57600), FT_OK);
    EXPECT_EQ(g_usb.baud, 57600);
    EXPECT_EQ(driver_.setDataCharacteristics(q9, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_SPACE),
              FT_OK);
    // D2XX and libftdi1 number these settings alike, so 8 bits, one stop bit (0) and space parity
    // (4) arrive unchanged.
    EXPECT_EQ(g_usb.line, (std::array<int, 3>{8, 0, 4}));
    EXPECT_EQ(driver_.setDataCharacteristics(q9, 9, 0, 0), FT_INVALID_PARAMETER);
}

TEST_F(FtdiBackendTest, OpenFailuresLeaveNothingOpen) {
    // Q9A can be read but refuses to open; LOCKED cannot be read. The search for NOPE must get
    // past both and end in "not found", not in an error from LOCKED.
    g_usb.devices = {{"Q9A", true, false}, {"LOCKED", false}};
    FT_HANDLE handle = nullptr;
    char missing[] = "NOPE";
    EXPECT_EQ(driver_.openEx(missing, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
    char refuses[] = "Q9A";
    EXPECT_EQ(driver_.openEx(refuses, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(driver_.openEx(refuses, FT_OPEN_BY_DESCRIPTION, &handle), FT_INVALID_PARAMETER);
    // None of the three failures may store a handle; TearDown checks that their contexts were
    // freed.
    EXPECT_EQ(handle, nullptr);
}

TEST_F(FtdiBackendTest, ReadReturnsAtOnceWhenEverythingArrived) {
    g_usb.devices = {{"Q9"}};
    FT_HANDLE handle = Open("Q9");
    driver_.setTimeouts(handle, 1017, 0);
    // The 17 bytes come as 10 at 3 ms and 7 at 12 ms. The read must join them and return at 12 ms
    // instead of running to its time-out; the exact 12 also needs the backend's sleeps to land on
    // that millisecond.
    g_usb.arrivals = {{3, Bytes(10, 0x11)}, {12, Bytes(7, 0x22)}};
    std::array<std::uint8_t, 17> buffer{};
    std::uint32_t read = 0;
    ASSERT_EQ(driver_.read(handle, buffer.data(), 17, &read), FT_OK);
    EXPECT_EQ(read, 17u);
    EXPECT_EQ(g_usb.nowMs, 12u);
    EXPECT_EQ(buffer[16], 0x22);
}

TEST_F(FtdiBackendTest, ReadWaitsUntilTheTimeOutThenReportsWhatArrived) {
    g_usb.devices = {{"Q9"}};
    FT_HANDLE handle = Open("Q9");
    driver_.setTimeouts(handle, 1005, 0);
    // The deadline is 1005 ms: the bytes due at 0 and 500 make it, 3 + 1 = 4 of the 5 asked for,
    // and the one due at 1500 does not.
    g_usb.arrivals = {{0, {1, 2, 3}}, {500, {4}}, {1500, {5}}};
    std::array<std::uint8_t, 5> buffer{};
    std::uint32_t read = 99;
    ASSERT_EQ(driver_.read(handle, buffer.data(), 5, &read), FT_OK);
    EXPECT_EQ(read, 4u);
    EXPECT_GE(g_usb.nowMs, 1005u);
    // Leaves 5 ms for a deadline that falls between two polls.
    EXPECT_LE(g_usb.nowMs, 1010u);
    // The last element keeps its 0, as the read stores nothing beyond the bytes it counts.
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 5>{1, 2, 3, 4, 0}));

    // The late byte waits for the next read.
    g_usb.nowMs = 1500;
    ASSERT_EQ(driver_.read(handle, buffer.data(), 1, &read), FT_OK);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(buffer[0], 5);
}

TEST_F(FtdiBackendTest, ReadWithNothingArrivingGivesZeroBytesAndTimeOutZeroPollsOnce) {
    g_usb.devices = {{"Q9"}};
    FT_HANDLE handle = Open("Q9");
    std::array<std::uint8_t, 2> buffer{};
    std::uint32_t read = 99;
    driver_.setTimeouts(handle, 1002, 0);
    ASSERT_EQ(driver_.read(handle, buffer.data(), 2, &read), FT_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_GE(g_usb.nowMs, 1002u);

    // A zero time-out still has to look once, or bytes already waiting could not be fetched
    // without a wait.
    driver_.setTimeouts(handle, 0, 0);
    // Drops the polls of the read above from the count.
    g_usb.readCalls = 0;
    ASSERT_EQ(driver_.read(handle, buffer.data(), 2, &read), FT_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(g_usb.readCalls, 1);
}

// No single USB transfer may outlast the D2XX time-outs: libftdi1's own defaults are 5 s.
TEST_F(FtdiBackendTest, TransfersAreBoundedByTheTimeOutsAskedFor) {
    g_usb.devices = {{"Q9"}};
    FT_HANDLE handle = Open("Q9");
    ASSERT_EQ(driver_.setTimeouts(handle, 1017, 1005), FT_OK);
    std::uint8_t request[5] = {0x00, 0x87, 0x00, 0x00, 0x87};
    std::uint32_t count = 0;
    ASSERT_EQ(driver_.write(handle, request, 5, &count), FT_OK);
    EXPECT_EQ(g_usb.writeTransferTimeouts.back(), 1005);

    // A write time-out of 0 would mean no bound at all to libftdi1: the bound stays.
    ASSERT_EQ(driver_.setTimeouts(handle, 1017, 0), FT_OK);
    ASSERT_EQ(driver_.write(handle, request, 5, &count), FT_OK);
    EXPECT_EQ(g_usb.writeTransferTimeouts.back(), 1005);

    // Each read transfer gets what is left of the read time-out, never more, never 0.
    g_usb.arrivals = {{600, {1}}};
    std::array<std::uint8_t, 2> buffer{};
    ASSERT_EQ(driver_.read(handle, buffer.data(), 2, &count), FT_OK);
    EXPECT_EQ(count, 1u);
    ASSERT_FALSE(g_usb.readTransferTimeouts.empty());
    EXPECT_EQ(g_usb.readTransferTimeouts.front(), 1017);
    for (int timeout : g_usb.readTransferTimeouts) {
        EXPECT_GE(timeout, 1);
        EXPECT_LE(timeout, 1017);
    }
    // The last transfer starts after the byte at 600 ms, when at most 1017 - 600 = 417 ms are
    // left; hence below 418.
    EXPECT_LT(g_usb.readTransferTimeouts.back(), 1017 - 600 + 1);
}

TEST_F(FtdiBackendTest, PurgeDropsWhatHasArrivedWithOrWithoutTciflush) {
    g_usb.devices = {{"Q9"}};
    for (bool hasFlush : {true, false}) {
        // Without a flush operation the backend can only get rid of stale bytes by reading them
        // away; flushes then stays 0.
        g_api.flushReceived = hasFlush ? fake_libftdi::FullApi().flushReceived : nullptr;
        // Times are relative because the first round has moved the clock. The 0xEE bytes are
        // stale, while the pair due 50 ms later falls within the 100 ms time-out set below.
        g_usb.arrivals = {{g_usb.nowMs, {0xEE, 0xEE}}, {g_usb.nowMs + 50, {0x02, 0x4F}}};
        g_usb.flushes = 0;
        // The first round's handle stays open beside this one until TearDown closes both.
        FT_HANDLE handle = Open("Q9");
        ASSERT_EQ(driver_.purge(handle, FT_PURGE_RX), FT_OK);
        EXPECT_EQ(g_usb.flushes, hasFlush ? 1 : 0);
        // Bytes still on their way arrive afterwards.
        driver_.setTimeouts(handle, 100, 0);
        std::array<std::uint8_t, 2> buffer{};
        std::uint32_t count = 0;
        ASSERT_EQ(driver_.read(handle, buffer.data(), 2, &count), FT_OK);
        EXPECT_EQ(count, 2u) << hasFlush;
        EXPECT_EQ(buffer, (std::array<std::uint8_t, 2>{0x02, 0x4F})) << hasFlush;
    }
}

TEST_F(FtdiBackendTest, QueueStatusCountsArrivedBytesAndKeepsThemForTheNextRead) {
    g_usb.devices = {{"Q9"}};
    FT_HANDLE handle = Open("Q9");
    std::uint32_t waiting = 99;
    ASSERT_EQ(driver_.getQueueStatus(handle, &waiting), FT_OK);
    EXPECT_EQ(waiting, 0u);

    // ftdi::Api has no call that counts waiting bytes, so the backend must read them and keep
    // them. The repeated 3 shows that they are neither lost nor counted twice.
    g_usb.arrivals = {{g_usb.nowMs, {1, 2, 3}}};
    ASSERT_EQ(driver_.getQueueStatus(handle, &waiting), FT_OK);
    EXPECT_EQ(waiting, 3u);
    ASSERT_EQ(driver_.getQueueStatus(handle, &waiting), FT_OK);
    EXPECT_EQ(waiting, 3u) << "asking again loses nothing";

    // With no time to wait, the read must hand out the kept bytes, in their order.
    driver_.setTimeouts(handle, 0, 0);
    std::array<std::uint8_t, 3> buffer{};
    std::uint32_t count = 0;
    ASSERT_EQ(driver_.read(handle, buffer.data(), 3, &count), FT_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(driver_.getQueueStatus(nullptr, &waiting), FT_INVALID_HANDLE);
}

TEST_F(FtdiBackendTest, TransferErrorsAreIoErrors) {
    g_usb.devices = {{"Q9"}};
    FT_HANDLE handle = Open("Q9");
    std::uint8_t request[5] = {0x00, 0x87, 0x00, 0x00, 0x87};
    std::uint32_t count = 0;
    ASSERT_EQ(driver_.write(handle, request, 5, &count), FT_OK);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(g_usb.written, Bytes(request, request + 5));

    // Different libftdi1 codes, -1 here and -666 below, reach the caller as the same D2XX status.
    g_usb.writeError = -1;
    EXPECT_EQ(driver_.write(handle, request, 5, &count), FT_IO_ERROR);
    g_usb.readError = -666;
    EXPECT_EQ(driver_.read(handle, request, 1, &count), FT_IO_ERROR);
}

TEST_F(FtdiBackendTest, LatencyTimerMapsToLibftdi1AndItsErrors) {
    g_usb.devices = {{"Q9"}};
    FT_HANDLE handle = Open("Q9");
    std::uint8_t value = 0;
    ASSERT_EQ(driver_.getLatencyTimer(handle, &value), FT_OK);
    EXPECT_EQ(value, 16);
    ASSERT_EQ(driver_.setLatencyTimer(handle, 2), FT_OK);
    EXPECT_EQ(g_usb.latencyMs, 2);
    ASSERT_EQ(driver_.getLatencyTimer(handle, &value), FT_OK);
    EXPECT_EQ(value, 2);

    // Bad arguments and failed transfers must stay apart: a 0 or a null pointer is an invalid
    // parameter, the scripted -2 below an I/O error.
    EXPECT_EQ(driver_.setLatencyTimer(handle, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(driver_.getLatencyTimer(handle, nullptr), FT_INVALID_PARAMETER);
    g_usb.latencyError = -2;
    EXPECT_EQ(driver_.setLatencyTimer(handle, 2), FT_IO_ERROR);
    value = 77;
    EXPECT_EQ(driver_.getLatencyTimer(handle, &value), FT_IO_ERROR);
    EXPECT_EQ(value, 77) << "untouched on failure";
    // The address of a local variable is a handle that openEx did not give out.
    EXPECT_EQ(driver_.setLatencyTimer(&value, 2), FT_INVALID_HANDLE);

    // A libftdi1 without the calls: the driver offers no latency timer at all.
    g_api.setLatencyTimer = nullptr;
    g_api.getLatencyTimer = nullptr;
    // The table reflects the Api at the time of the call, so it has to be taken again after the
    // change.
    const D2xxDriver without = ftdi::Driver();
    EXPECT_EQ(without.setLatencyTimer, nullptr);
    EXPECT_EQ(without.getLatencyTimer, nullptr);
    // Losing the latency calls must not cost the driver its other operations.
    EXPECT_NE(without.purge, nullptr);
}

TEST_F(FtdiBackendTest, ClosedOrForeignHandlesAreRefused) {
    g_usb.devices = {{"Q9"}};
    FT_HANDLE handle = nullptr;
    char serial[] = "Q9";
    // Calls openEx directly, as Open would have TearDown close the handle a second time.
    ASSERT_EQ(driver_.openEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    EXPECT_EQ(driver_.close(handle), FT_OK);
    EXPECT_EQ(g_usb.closes, 1);

    std::uint8_t byte = 0;
    std::uint32_t count = 0;
    // A closed handle must be turned away before it reaches libftdi1; closes staying at 1 at the
    // end confirms it for close.
    EXPECT_EQ(driver_.close(handle), FT_INVALID_HANDLE);
    EXPECT_EQ(driver_.read(handle, &byte, 1, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(driver_.write(handle, &byte, 1, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(driver_.setBaudRate(handle, 57600), FT_INVALID_HANDLE);
    // Here the handle is a plain address that was not opened at all.
    EXPECT_EQ(driver_.setTimeouts(&byte, 1, 1), FT_INVALID_HANDLE);
    EXPECT_EQ(g_usb.closes, 1);
}

// The library over the backend: find the encoder, read a block, close.
TEST_F(FtdiBackendTest, LibraryFindsTheEncoderAndReadsABlockThroughLibftdi1) {
    g_usb.devices = {{"A1"}, {"FTQ9X1"}};
    const ReaderHandle reader = rf_init(0, 0);
    ASSERT_NE(reader, 0);
    EXPECT_EQ(g_usb.opened, std::vector<std::string>{"FTQ9X1"});
    EXPECT_EQ(g_usb.baud, 57600);
    EXPECT_EQ(g_usb.line, (std::array<int, 3>{8, 0, 4}));
    EXPECT_EQ(g_usb.latencyMs, 1) << "the chip's latency timer shortened";

    Bytes reply(16, 0x01);
    reply.push_back(0x10);
    g_usb.arrivals = {{g_usb.nowMs + 40, reply}};
    std::array<std::uint8_t, 16> block{};
    EXPECT_EQ(rf_read(reader, 4, block.data()), PENDREL_OK);
    EXPECT_EQ(g_usb.written, (Bytes{0x00, 0x84, 0x04, 0x00, 0x88}));
    EXPECT_EQ(block[15], 0x01);

    // A silent encoder: the read gives up after 17 + 1000 ms.
    const std::uint64_t start = g_usb.nowMs;
    EXPECT_EQ(rf_read(reader, 4, block.data()), PENDREL_READ_FAILED);
    EXPECT_GE(g_usb.nowMs - start, 1017u);

    EXPECT_EQ(rf_exit(reader), 0);
    EXPECT_EQ(g_usb.closes, 1);
    EXPECT_EQ(rf_halt(reader), PENDREL_NOT_DONE) << "closed handle";
}

}  // namespace

std::uint64_t LinkClockMs() {
    return g_usb.nowMs;
}

// This test program's driver is the libftdi1 backend over the stand-in.
const D2xxDriver* BoundDriver() {
    // Built once, at first use, from the Api installed at that moment, and kept for the whole
    // program so that the returned pointer stays valid. Changes a test makes to g_api later do not
    // alter which operations this table offers.
    static D2xxDriver driver = ftdi::Driver();
    return &driver;
}

}  // namespace rfenc::pendrel
