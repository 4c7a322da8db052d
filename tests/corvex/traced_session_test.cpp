// SPDX-License-Identifier: MIT
// The wire trace of corvex on the scripted OS layer: what an issuing session writes, why each kind
// of failure says it failed, and that no key ever shows. RFENC_TRACE names a file of this program
// (tests/common/trace_file.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "corvex/line_history.h"
#include "tests/common/trace_file.h"
#include "tests/corvex/corvex_fixture.h"
#include "tests/corvex/scripted_card.h"

namespace corvex_test {
namespace {

using trace_test::KeyShown;
using trace_test::TraceOf;

using rfenc::corvex::LineState;
using rfenc::corvex::ResetLineHistories;

// Block 7 is the last block of sector 1 (blocks 4 to 7), the sector the session below loads its
// keys for and authenticates.
constexpr std::uint8_t kTrailerBlock = 7;

Bytes Trailer() {
    return BlockBytes(kTrailerBlock);
}

// An encoder that answers every command as a card that accepts everything would, reading back
// the trailer with both keys (as some cards show key B).
class TracedLink : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeOs::Get().Reset();
        ResetLineHistories(LineState::kInStep);
        FakeOs::Get().SetResponder(
            [this](FakeOs& f, os::Handle p, std::span<const std::uint8_t> written) {
                if (!silent.empty() && silent.front()) {
                    silent.pop_front();
                    return;
                }
                if (!silent.empty()) {
                    silent.pop_front();
                }
                f.Deliver(p, Answer(static_cast<std::uint8_t>(written[2] & 0x1F)), lateMs);
            });
    }
    void TearDown() override { rf_exit(0); }

    // Pairs each command code with the reply kind that means success for it, such as code 2 with
    // kind 4. A code not listed gets an empty reply, so no byte is delivered.
    static Bytes Answer(std::uint8_t code) {
        switch (code) {
            case 1:
                return ReplyFrame(2, {0xA1, 0xB2, 0xC3, 0xD4});
            case 2:
                return ReplyFrame(4, Trailer());
            case 3:
                return ReplyFrame(6, {1});
            case 4:
                return ReplyFrame(7, {1});
            case 6:
                return ReplyFrame(9, {1});
            case 7:
                return ReplyFrame(10, {1});
            default:
                return {};
        }
    }

    // Per command in order: true to stay silent.
    std::deque<bool> silent;
    std::uint64_t lateMs = 0;
};

TEST_F(TracedLink, IssuingSessionShowsEveryStepAndNoKey) {
    // A failed ASSERT inside the lambda leaves only the lambda, so the checks further down still
    // run, on a shorter trace.
    const std::string trace = TraceOf([] {
        const ReaderHandle h = rf_init(0, 57600);
        ASSERT_NE(h, 0);
        std::uint32_t serial = 0;
        EXPECT_EQ(rf_card(h, 0, &serial), 0);
        // Key A goes in as raw bytes with mode 0 and key B as hex text with mode 4, so the masking
        // is tested for both ways of loading. The first payload byte is sector times 16 plus mode,
        // hence 10 and 14 in the trace.
        EXPECT_EQ(rf_load_key(h, 0, 1, kKeyA.data()), 0);
        EXPECT_EQ(rf_load_key_hex(h, 4, 1, "B0B1B2B3B4B5"), 0);
        EXPECT_EQ(rf_authentication(h, 0, 1), 0);
        const Bytes trailer = Trailer();
        EXPECT_EQ(rf_write(h, kTrailerBlock, trailer.data()), 0);
        std::array<std::uint8_t, 17> back{};
        back.fill(0xFF);
        EXPECT_EQ(rf_read(h, kTrailerBlock, back.data()), 0);
        EXPECT_EQ(rf_halt(h), 0);
        rf_exit(h);
    });
    // Each text need only occur somewhere: the order is not checked, and a text starting at the
    // bar leaves the raw bytes before it open. The check is the complement of the sum of the data
    // bytes: A1+B2+C3+D4 = 2EA, whose low byte EA gives 15. Where the payload holds key bytes the
    // check is masked as well, since it is worked out from them.
    for (const char* expected : {
             " corvex - open \"COM1:\": ok\n",
             " corvex - settings: queues 1024/1024 bytes, 57600 baud 8E1, DCB flags 0x4483, "
             "time-outs 20/20/100/20/100 ms: ok\n",
             " corvex - purge receive (",
             " corvex > 10 03 81 | code 1 (detect card)\n",
             " corvex < 10 0D 02 41 31 42 32 43 33 44 34 31 35 | kind 2 (card) data A1B2C3D4 "
             "check 15 ok\n",
             " corvex > 10 93 84 B1 30 ****** | code 4 (load key) payload 10****** check ****** "
             "(key bytes masked)\n",
             " corvex > 10 93 84 B1 B4 ****** | code 4 (load key) payload 14****** check ****** "
             "(key bytes masked)\n",
             " corvex < 10 07 07 30 31 46 45 | kind 7 (key loaded) data 01 check FE ok\n",
             " corvex > 10 87 06 B1 30 C5 C6 | code 6 (authenticate) payload 10 check EF\n",
             "| code 3 (write block) payload 07******FF078069****** check ****** (key bytes "
             "masked)\n",
             " corvex > 10 87 82 30 B7 C6 B8 | code 2 (read block) payload 07 check F8\n",
             "| kind 4 (block) data ******FF078069****** check ****** ok (key bytes masked)\n",
             " corvex > 10 03 87 | code 7 (halt)\n",
             " corvex - close\n",
         }) {
        EXPECT_NE(trace.find(expected), std::string::npos) << "missing: " << expected << "\n"
                                                           << trace;
    }
    trace_test::ExpectKeysHidden(trace, {kKeyA, kKeyB});
    EXPECT_EQ(trace.find(" ! "), std::string::npos) << "no failure in this session\n" << trace;
}

// One row of the failure table. arrange prepares the fake line once the port is open, and each
// text in expected must occur in the trace of the card call that follows; what only labels a
// failed check.
struct FailureCase {
    const char* what;
    std::function<void(FakeOs&, os::Handle)> arrange;
    std::vector<const char*> expected;
};

// Does not build on TracedLink, so no encoder answers by default and a case that arranges nothing
// gets silence.
class TracedFailures : public ::testing::TestWithParam<FailureCase> {};

// Each failure of one detection says why, and what the call returns.
TEST_P(TracedFailures, SayWhyAndWhatTheCallReturns) {
    const FailureCase& c = GetParam();
    FakeOs::Get().Reset();
    ResetLineHistories(LineState::kInStep);
    const ReaderHandle h = rf_init(0, 57600);
    ASSERT_NE(h, 0);
    const std::string trace = TraceOf([&] {
        c.arrange(FakeOs::Get(), FakeOs::Get().LastPort());
        std::uint32_t serial = 0;
        EXPECT_EQ(rf_card(h, 0, &serial), -1);
    });
    rf_exit(h);
    for (const char* expected : c.expected) {
        EXPECT_NE(trace.find(expected), std::string::npos)
            << c.what << ": missing " << expected << "\n"
            << trace;
    }
}

// The encoder's reply to the next command, as given.
std::function<void(FakeOs&, os::Handle)> Replying(Bytes reply) {
    // Both lambdas keep their own copy of the reply: the outer one runs long after the parameter
    // is gone, and the responder it installs is called later still, when rf_card writes its
    // command.
    return [reply](FakeOs& f, os::Handle) {
        f.SetResponder([reply](FakeOs& ff, os::Handle p, std::span<const std::uint8_t>) {
            ff.Deliver(p, reply);
        });
    };
}

// A reply is read as 3 header bytes and then a body. The second header byte is the whole length,
// so 0x0D = 13 leaves 10 for the body, of which "A1B2" supplies only 4. Kind 3 is an answer to a
// detection and counts as a refusal, while kind 4 belongs to another command and is taken as a
// stray reply.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TracedFailures,
    ::testing::Values(
        FailureCase{"silence",
                    [](FakeOs&, os::Handle) {},
                    {" corvex ! reply header: time-out after 0 of 3 bytes -> result -1\n",
                     " corvex - resync: line error word 0x0000, queues purged; out of step"}},
        FailureCase{"a reply cut short",
                    Replying(RawReply(0x10, 0x0D, 0x02, "A1B2")),
                    {" corvex ! reply body: time-out after 4 of 10 bytes, got 41 31 42 32 -> "
                     "result -1\n"}},
        FailureCase{"a bad check",
                    Replying(RawReply(0x10, 0x0D, 0x02, "A1B2C3D4FF")),
                    {"| kind 2 (card) data A1B2C3D4 check FF bad\n",
                     " corvex ! reply rejected: bad check -> result -1\n"}},
        FailureCase{"no frame marker",
                    Replying(Bytes{0x41, 0x42, 0x43}),
                    {" corvex ! reply rejected: no frame marker: 41 42 43 -> result -1\n"}},
        FailureCase{"the wrong kind",
                    Replying(ReplyFrame(4, Bytes(16, 0x11))),
                    {" corvex ! wrong kind: 4, expected 2 (taken as a stray reply) -> result "
                     "-1\n"}},
        FailureCase{"the encoder's no",
                    Replying(ReplyFrame(3, {0})),
                    {"| kind 3 (no card) data 00 check FF ok\n",
                     " corvex ! refused: kind 3 instead of 2 -> result -1\n"}},
        FailureCase{"too few data bytes",
                    Replying(ReplyFrame(2, {0xA1, 0xB2})),
                    {" corvex ! reply too short: 2 data bytes, 4 needed (taken as a stray "
                     "reply) -> result -1\n"}},
        FailureCase{"a parity error on the line",
                    [](FakeOs& f, os::Handle p) {
                        // The reply is well formed and arrives in time; the scripted line error
                        // alone makes the call fail.
                        Replying(ReplyFrame(2, {0xA1, 0xB2, 0xC3, 0xD4}))(f, p);
                        f.ScriptCommError(os::kCeRxParity);
                    },
                    {" corvex ! reply header: line error word 0x0004 (parity error), got 10 0D 02 "
                     "-> result -1\n"}},
        FailureCase{
            "a write that fails",
            [](FakeOs& f, os::Handle) {
                f.ScriptWrite({rfenc::fake::WriteOutcome::Kind::kFail, os::kErrorGenFailure, 0, 0});
            },
            {" corvex ! write failed: 10 03 81 | code 1 (detect card) -> result -1\n"}}));

TEST_F(TracedLink, OutOfStepDrainShowsTheLateReplyUnlessATrailersReplyMayBeAmongIt) {
    lateMs = 300;  // every reply comes after the read has given up
    const ReaderHandle h = rf_init(0, 57600);
    ASSERT_NE(h, 0);
    std::string trace = TraceOf([&] {
        std::uint32_t serial = 0;
        EXPECT_EQ(rf_card(h, 0, &serial), -1);
        lateMs = 0;
        EXPECT_EQ(rf_card(h, 0, &serial), 0);
    });
    EXPECT_NE(trace.find(" corvex - out of step: waited for a quiet line and the late window ("),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find(" ms), threw away 13 bytes: 10 0D 02 41 31 42 32 43 33 44 34 31 35\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find(" corvex - in step again: the reply stood alone\n"), std::string::npos)
        << trace;

    lateMs = 300;
    trace = TraceOf([&] {
        std::array<std::uint8_t, 17> back{};
        back.fill(0xFF);
        EXPECT_EQ(rf_read(h, kTrailerBlock, back.data()), -1);
        lateMs = 0;
        std::uint32_t serial = 0;
        EXPECT_EQ(rf_card(h, 0, &serial), 0);
    });
    EXPECT_NE(trace.find("threw away 37 bytes: not shown (a sector trailer's reply may be among "
                         "them) (key bytes masked)\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("| kind 2 (card) data A1B2C3D4 check 15 ok\n"), std::string::npos)
        << "only block replies are masked\n"
        << trace;
    EXPECT_EQ(KeyShown(trace, kKeyB), "") << trace;
}

// The repros of late replies that once gave a false success: a late reply that survives the
// host's rf_exit and rf_init, and a late reply followed by a lost one. The command after them
// never succeeds with the late reply, and key B shows neither in a reply nor in the trace.
using late_replies::BlockCall;
using late_replies::LateReplyRepro;

std::int32_t Call(ReaderHandle h, const BlockCall& call, Bytes* data) {
    if (call.write) {
        return rf_write(h, call.block, Bytes(16, 0x5A).data());
    }
    std::array<std::uint8_t, 17> buffer{};
    buffer.fill(0xFF);
    const std::int32_t result = rf_read(h, call.block, buffer.data());
    data->assign(buffer.begin(), buffer.begin() + 16);
    return result;
}

class LateReplyRepros : public ::testing::TestWithParam<LateReplyRepro> {};

TEST_P(LateReplyRepros, NeverSucceedWithTheLateReplyNorShowKeyB) {
    const late_replies::ReproLink link{[](std::deque<ReplyFate> fates) {
                                           FakeOs::Get().Reset();
                                           ResetLineHistories(LineState::kInStep);
                                           AnswerAsCard(std::move(fates));
                                       },
                                       [] { return rf_init(0, 57600); },
                                       [](ReaderHandle h) { rf_exit(h); }, Call};
    late_replies::PlayRepro(GetParam(), link, TraceOf, [](const std::string& trace) {
        trace_test::ExpectKeysHidden(trace, {kKeyA, kKeyB});
    });
}

INSTANTIATE_TEST_SUITE_P(
    Issue, LateReplyRepros,
    ::testing::Values(
        LateReplyRepro{
            "ReopenWithALateWriteReply", {300, 350, 400}, false, true, {true, 4}, {true, 0}},
        LateReplyRepro{"ReopenWithALateTrailerReadReply",
                       {300, 350, 400},
                       false,
                       true,
                       {false, kTrailerBlock},
                       {false, 4}},
        LateReplyRepro{"LateReadThenLostRead", {450}, true, false, {false, 4}, {false, 60}},
        LateReplyRepro{"LateTrailerReadThenLostRead",
                       {450, 700},
                       true,
                       false,
                       {false, kTrailerBlock},
                       {false, 11}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace corvex_test
