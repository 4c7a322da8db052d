// SPDX-License-Identifier: MIT
// The wire trace of pendrel's USB link over the scripted D2XX driver: what an issuing session
// writes, why failures fail, and that no key ever shows. RFENC_TRACE names a file of this program
// (tests/common/trace_file.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <numeric>
#include <string>
#include <vector>

#include "include/pendrel.h"
#include "pendrel/line_states.h"
#include "tests/common/trace_file.h"
#include "tests/pendrel/fake_driver.h"
#include "tests/pendrel/scripted_card.h"

namespace rfenc::pendrel::test {
namespace {

using trace_test::KeyShown;
using trace_test::TraceOf;

Bytes Trailer() {
    return BlockBytes(7);
}

// A card that accepts everything and reads back its trailer with both keys.
void AnswerEverything(FakeDriver& fake, const Bytes& request) {
    // The second request byte selects the command. Each reply must have exactly the length its
    // command waits for: a shorter one runs into the time-out, a longer one is distrusted.
    switch (request[1]) {
        case 0x82:
            fake.Deliver(WithSum({0xA1, 0xB2, 0xC3, 0xD4}));
            break;
        case 0x84:
            // Seventeen bytes, the trailer and its sum. Both keys cross the link unmasked, so
            // hiding them is up to the trace.
            fake.Deliver(WithSum(Trailer()));
            break;
        case 0x86:
        case 0x87:
            fake.Deliver({0x00});
            break;
        // Loading a key, authenticating and writing a block end up here; 02 4F is the
        // acknowledgement they look for.
        default:
            fake.Deliver({0x02, 0x4F});
            break;
    }
}

class TracedUsb : public ::testing::Test {
  protected:
    // The first serial has no Q9 in it, so the search has to pass it over before it reaches the
    // encoder, device 1.
    void SetUp() override {
        ResetFakeDriver();
        Fake().listed = {"AB12CD", "RFQ9EMU1"};
        Fake().responder = AnswerEverything;
    }
};

TEST_F(TracedUsb, IssuingSessionShowsEveryStepAndNoKey) {
    const std::string trace = TraceOf([] {
        const ReaderHandle reader = rf_init(0, 0);
        ASSERT_NE(reader, 0);
        std::uint32_t serial = 0;
        EXPECT_EQ(rf_card(reader, 0, &serial), PENDREL_OK);
        EXPECT_EQ(rf_loadkey_hex(reader, 0, 1, "A0A1A2A3A4A5"), PENDREL_OK);
        EXPECT_EQ(rf_load_key_hex(reader, 4, 1, "b0b1b2b3b4b5"), PENDREL_OK);
        EXPECT_EQ(rf_authentication(reader, 0, 1), PENDREL_OK);
        const Bytes trailer = Trailer();
        EXPECT_EQ(rf_write(reader, 7, trailer.data()), PENDREL_OK);
        std::array<std::uint8_t, 16> back{};
        EXPECT_EQ(rf_read(reader, 7, back.data()), PENDREL_OK);
        EXPECT_EQ(rf_halt(reader), PENDREL_OK);
        EXPECT_EQ(rf_exit(reader), PENDREL_OK);
    });
    for (const char* expected : {
             " pendrel - list devices: 2 listed\n",
             " pendrel - device 0: serial \"AB12CD\": not an encoder (no Q9 in its serial)\n",
             " pendrel - device 1: serial \"RFQ9EMU1\": an encoder\n",
             " pendrel - open \"RFQ9EMU1\": ok; settings 57600 baud: ok, 8 data bits 1 stop bit "
             "space parity: ok; handle 0x",
             " pendrel - latency timer: set to 1 ms: ok\n",
             " pendrel - purge receive (FT_Purge)\n",
             " pendrel > 00 82 00 00 82 | card\n",
             " pendrel < A1 B2 C3 D4 EA\n",
             " pendrel > 00 80 08 00 88 00 01 ****** | load key (key bytes masked)\n",
             " pendrel > 00 81 08 00 89 04 01 ****** | load key (key bytes masked)\n",
             " pendrel < 02 4F\n",
             " pendrel > 00 83 00 01 84 | authenticate\n",
             " pendrel > 00 85 07 00 8C ****** FF 07 80 69 ****** | write block (key bytes "
             "masked)\n",
             " pendrel > 00 84 07 00 8B | read block\n",
             " pendrel < ****** FF 07 80 69 ****** (key bytes masked)\n",
             " pendrel > 00 87 00 00 87 | halt\n",
             " pendrel - close handle 0x",
         }) {
        EXPECT_NE(trace.find(expected), std::string::npos) << "missing: " << expected << "\n"
                                                           << trace;
    }
    trace_test::ExpectKeysHidden(trace, {kKeyA, kKeyB});
    EXPECT_EQ(trace.find(" ! "), std::string::npos) << trace;
}

TEST_F(TracedUsb, FailuresSayWhyAndWhatTheyGive) {
    const ReaderHandle reader = rf_init(0, 0);
    ASSERT_NE(reader, 0);
    std::string trace = TraceOf([&] {
        Fake().responder = [](FakeDriver& fake, const Bytes&) { fake.Deliver({0x02}); };
        EXPECT_EQ(rf_authentication(reader, 0, 1), PENDREL_NOT_DONE);
    });
    EXPECT_NE(trace.find(" pendrel ! reply: time-out after 1 of 2 bytes: 02 -> result 4\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find(" pendrel - out of step: the next request waits until 2500 ms after this "
                         "one was sent, and for a quiet line\n"),
              std::string::npos)
        << trace;

    trace = TraceOf([&] {
        Fake().responder = [](FakeDriver& fake, const Bytes&) { fake.Deliver({0x02, 0x4E}); };
        EXPECT_EQ(rf_authentication(reader, 0, 1), PENDREL_NOT_DONE);
    });
    EXPECT_NE(trace.find(" pendrel - in step again: the reply stood alone\n"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find(" pendrel ! not acknowledged (the reply is not 02 4F) -> result 1\n"),
              std::string::npos)
        << trace;

    trace = TraceOf([&] {
        Fake().responder = [](FakeDriver& fake, const Bytes&) {
            fake.Deliver({0xA1, 0xB2, 0xC3, 0xD4, 0x00});
        };
        std::uint32_t serial = 0;
        EXPECT_EQ(rf_card(reader, 0, &serial), PENDREL_NOT_DONE);
    });
    EXPECT_NE(trace.find(" pendrel ! bad check: the data bytes do not add up to their sum byte -> "
                         "result 1\n"),
              std::string::npos)
        << trace;

    trace = TraceOf([&] {
        Fake().responder = [](FakeDriver& fake, const Bytes&) {
            fake.Deliver({0x02, 0x4F, 0x02, 0x4F});
        };
        EXPECT_EQ(rf_authentication(reader, 0, 1), PENDREL_NOT_DONE);
    });
    EXPECT_NE(trace.find(" pendrel ! more bytes were waiting behind the reply, so it is not known "
                         "to answer this request -> result 4\n"),
              std::string::npos)
        << trace;

    trace = TraceOf([&] {
        Fake().writeStatus = FT_IO_ERROR;
        EXPECT_EQ(rf_authentication(reader, 0, 1), PENDREL_NOT_DONE);
        Fake().writeStatus = FT_OK;
    });
    EXPECT_NE(trace.find(" pendrel ! write failed: status 4, 0 of 5 bytes written: 00 83 00 01 84 "
                         "| authenticate -> result 3\n"),
              std::string::npos)
        << trace;
    rf_exit(reader);
}

// Without FT_Purge the waiting bytes are read and thrown away, and shown, unless a trailer's
// reply may be among them.
TEST_F(TracedUsb, BytesThrownAwayAreShownUnlessATrailersReplyMayBeAmongThem) {
    // Set before rf_init, because opening also empties the receive queue.
    Fake().hasPurge = false;
    const ReaderHandle reader = rf_init(0, 0);
    ASSERT_NE(reader, 0);
    std::string trace = TraceOf([&] {
        // No trailer has been asked for yet on this link, so the discarded bytes may appear in the
        // trace.
        Fake().Deliver({0xEE, 0xEF});
        EXPECT_EQ(rf_halt(reader), PENDREL_OK);
    });
    EXPECT_NE(trace.find(" pendrel - threw away 2 bytes (waiting before the request): EE EF\n"),
              std::string::npos)
        << trace;

    trace = TraceOf([&] {
        Fake().responder = [](FakeDriver& fake, const Bytes& request) {
            if (request[1] == 0x84) {
                fake.Deliver(WithSum(Trailer()), 5000);  // long after the read gave up
            } else {
                AnswerEverything(fake, request);
            }
        };
        std::array<std::uint8_t, 16> back{};
        EXPECT_EQ(rf_read(reader, 7, back.data()), 4);
        // Moves the fake clock past the 5000 ms delay, so that all 17 bytes of the late reply, 16
        // and their sum, are waiting when rf_halt begins.
        Fake().nowMs += 6000;
        EXPECT_EQ(rf_halt(reader), PENDREL_OK);
    });
    EXPECT_NE(trace.find("threw away 17 bytes (waiting before the request): not shown (a sector "
                         "trailer's reply may be among them) (key bytes masked)\n"),
              std::string::npos)
        << trace;
    EXPECT_EQ(KeyShown(trace, kKeyA), "") << trace;
    EXPECT_EQ(KeyShown(trace, kKeyB), "") << trace;
    rf_exit(reader);
}

// Three searches that end without an encoder, each for its own reason and with its own line in the
// trace.
TEST_F(TracedUsb, OpeningSaysWhyNoEncoderOpened) {
    Fake().openStatus["RFQ9EMU1"] = FT_DEVICE_NOT_OPENED;
    std::string trace = TraceOf([] { EXPECT_EQ(rf_init(0, 0), 0); });
    EXPECT_NE(trace.find(" pendrel ! open \"RFQ9EMU1\": status 3 (the next encoder is tried)\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find(" pendrel ! open: no encoder opened (rf_init gives 0)\n"),
              std::string::npos)
        << trace;

    ResetFakeDriver();
    Fake().listed = {"RFQ9EMU1"};
    // The device opens and then refuses its baud rate, so the line must also say that it was
    // closed again.
    Fake().baudStatus["RFQ9EMU1"] = FT_IO_ERROR;
    trace = TraceOf([] { EXPECT_EQ(rf_init(0, 0), 0); });
    EXPECT_NE(trace.find(" pendrel ! open \"RFQ9EMU1\": ok; settings 57600 baud: status 4; closed "
                         "again (the next encoder is tried)\n"),
              std::string::npos)
        << trace;

    ResetFakeDriver();
    Fake().bound = false;
    trace = TraceOf([] { EXPECT_EQ(rf_init(0, 0), 0); });
    EXPECT_NE(trace.find(" pendrel ! open: no D2XX driver was bound -> no encoder (rf_init gives "
                         "0)\n"),
              std::string::npos)
        << trace;
}

// What the trace says of the chip's latency timer, for each kind of driver.
struct LatencyTrace {
    const char* name;
    bool settable;
    std::uint8_t current;
    std::uint8_t minAccepted;
    FT_STATUS setStatus;
    std::vector<std::string> lines;
};

class TracedLatencyTimer : public ::testing::TestWithParam<LatencyTrace> {};

TEST_P(TracedLatencyTimer, SaysWhatWasSetOrKept) {
    const LatencyTrace& c = GetParam();
    ResetFakeDriver();
    Fake().listed = {"RFQ9EMU1"};
    Fake().hasSetLatencyTimer = c.settable;
    Fake().latencyMs = c.current;
    Fake().minLatencyMs = c.minAccepted;
    Fake().setLatencyStatus = c.setStatus;
    const std::string trace = TraceOf([] {
        const ReaderHandle reader = rf_init(0, 0);
        EXPECT_NE(reader, 0);
        rf_exit(reader);
    });
    std::size_t from = 0;
    for (const std::string& line : c.lines) {
        const std::size_t at = trace.find(" pendrel - latency timer: " + line + "\n", from);
        EXPECT_NE(at, std::string::npos) << "missing, in order: " << line << "\n" << trace;
        from = at == std::string::npos ? from : at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, TracedLatencyTimer,
    ::testing::Values(LatencyTrace{"TakesOne", true, 16, 1, FT_OK, {"set to 1 ms: ok"}},
                      LatencyTrace{
                          "TakesTwoAndMore",
                          true,
                          16,
                          2,
                          FT_OK,
                          {"set to 1 ms: status 6 (a longer one is tried)", "set to 2 ms: ok"}},
                      LatencyTrace{"RefusesBoth",
                                   true,
                                   16,
                                   1,
                                   FT_IO_ERROR,
                                   {"set to 1 ms: status 4 (a longer one is tried)",
                                    "set to 2 ms: status 4 (left as the chip has it)"}},
                      LatencyTrace{"AlreadyShort", true, 1, 1, FT_OK, {"kept at 1 ms"}},
                      LatencyTrace{"CannotSetIt",
                                   false,
                                   16,
                                   1,
                                   FT_OK,
                                   {"the driver cannot set it; left as the chip has it"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The repros of late replies that once gave a false success: a late reply that survives the
// host's rf_exit and rf_init, and a late reply followed by a lost one. The request after them
// never succeeds with the late reply, and key B shows neither in a reply nor in the trace.
using late_replies::BlockCall;
using late_replies::LateReplyRepro;

int32_t Call(ReaderHandle reader, const BlockCall& call, Bytes* data) {
    if (call.write) {
        return rf_write(reader, call.block, Bytes(16, 0x5A).data());
    }
    std::array<std::uint8_t, 16> buffer{};
    buffer.fill(0xFF);
    const int32_t result = rf_read(reader, call.block, buffer.data());
    data->assign(buffer.begin(), buffer.end());
    return result;
}

class LateReplyRepros : public ::testing::TestWithParam<LateReplyRepro> {};

TEST_P(LateReplyRepros, NeverSucceedWithTheLateReplyNorShowKeyB) {
    const late_replies::ReproLink link{[](std::deque<ReplyFate> fates) {
                                           ResetFakeDriver();
                                           Fake().listed = {"RFQ9EMU1"};
                                           AnswerAsCard(std::move(fates));
                                       },
                                       [] { return rf_init(0, 0); },
                                       [](ReaderHandle reader) { rf_exit(reader); }, Call};
    late_replies::PlayRepro(GetParam(), link, TraceOf, [](const std::string& trace) {
        trace_test::ExpectKeysHidden(trace, {kKeyA, kKeyB});
    });
}

// In step, a reply with its own right behind it fails already; so the reopens lose the next
// reply too.
INSTANTIATE_TEST_SUITE_P(
    Issue, LateReplyRepros,
    ::testing::Values(
        LateReplyRepro{
            "ReopenWithALateWriteReply", {1100, 1300, 1600}, true, true, {true, 4}, {true, 0}},
        LateReplyRepro{"ReopenWithALateTrailerReadReply",
                       {1100, 1300, 1600},
                       true,
                       true,
                       {false, 7},
                       {false, 4}},
        LateReplyRepro{
            "LateWriteThenLostWrite", {1150, 1500, 2000}, true, false, {true, 4}, {true, 0}},
        LateReplyRepro{"LateTrailerReadThenLostRead",
                       {1150, 1500, 2000},
                       true,
                       false,
                       {false, 7},
                       {false, 11}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace rfenc::pendrel::test
