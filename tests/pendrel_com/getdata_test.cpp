// SPDX-License-Identifier: MIT
// getdata: request out, reply in, checksums, pacing, acknowledgement, and every result.
#include "tests/pendrel_com/com_fixture.h"

namespace {

using namespace pendrel_com_test;
using rfenc::fake::WriteOutcome;

constexpr std::uint8_t kAck[] = {0x02, 0x4F};

class GetData : public ComDeviceTest {
  protected:
    // Request 10 20 30 (checksum 60) and room for a 3-byte reply and its checksum.
    Bytes request{0x10, 0x20, 0x30, kUntouched, kUntouched};
    Bytes reply = Bytes(6, kUntouched);

    std::int32_t Exchange(std::int32_t requestLength = 3, std::int32_t replyLength = 3) {
        return getdata(requestLength, request.data(), replyLength, reply.data(), firstByte, port);
    }
    // Virtual time of the first call of `op` at or after `from`.
    std::uint64_t FirstCallAt(Op op, std::uint64_t from = 0) const {
        for (const auto& call : fake().Calls()) {
            if (call.op == op && call.atMs >= from) {
                return call.atMs;
            }
        }
        ADD_FAILURE() << "no such call";
        return 0;
    }
};

TEST_F(GetData, FullExchangeStoresSendsReceivesAndAcknowledges) {
    DeviceSends({0x01, 0x02, 0x03, 0x06}, 40, 5);
    const std::uint64_t lastReplyByteAt = fake().Now() + 40 + 15;

    EXPECT_EQ(Exchange(), 0);

    EXPECT_EQ(request, (Bytes{0x10, 0x20, 0x30, 0x60, kUntouched}));
    EXPECT_EQ(reply, (Bytes{0x01, 0x02, 0x03, 0x06, kUntouched, kUntouched}));
    EXPECT_EQ(Writes(), (std::vector<std::pair<bool, Bytes>>{
                            {true, {0x10}}, {false, {0x20, 0x30, 0x60}}, {false, {0x02, 0x4F}}}));
    const auto& lines = fake().LineWrites();
    EXPECT_GE(lines[1].atMs - lines[0].atMs, 3u);
    EXPECT_GE(lines[2].atMs, lastReplyByteAt + 9);
    // One byte per read.
    for (const auto& read : fake().CallsOf(Op::ReadFile)) {
        EXPECT_EQ(read.a, 1u);
        EXPECT_EQ(read.handle, Port());
    }
}

TEST_F(GetData, ChecksumWrapsModulo256) {
    request = {0x80, 0x80, kUntouched};
    DeviceSends({0xFF, 0x02, 0x01}, 20);
    EXPECT_EQ(Exchange(2, 2), 0);
    EXPECT_EQ(request[2], 0x00);
    EXPECT_EQ(fake().LineWrites().back().bytes, Bytes(std::begin(kAck), std::end(kAck)));
}

// Every failure: the result, what stays in the caller's buffers, and what went on the line.
struct FailureCase {
    const char* what;
    std::function<void(FakeOs&, os::Handle port)> arrange;
    std::int32_t result;
    Bytes replyAfter;
    std::size_t bytesOnLine;  // the acknowledgement never goes out after a failure
    bool readsTried;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.what;
}

class GetDataFailure : public GetData, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GetDataFailure, ResultBuffersAndLine) {
    const FailureCase& c = GetParam();
    c.arrange(fake(), Port());
    EXPECT_EQ(Exchange(), c.result) << c.what;
    EXPECT_EQ(request[3], 0x60) << c.what;  // the checksum stays stored
    EXPECT_EQ(reply, c.replyAfter) << c.what;
    EXPECT_EQ(fake().AllWrittenBytes().size(), c.bytesOnLine) << c.what;
    EXPECT_EQ(Reads() != 0, c.readsTried) << c.what;
}

const Bytes kNothing(6, kUntouched);

INSTANTIATE_TEST_SUITE_P(
    Results, GetDataFailure,
    ::testing::Values(
        FailureCase{"first byte not written",
                    [](FakeOs& f, os::Handle) { f.ScriptWrite({WriteOutcome::Kind::kFail}); }, 2,
                    kNothing, 0, false},
        FailureCase{"first byte write reports 0 bytes",
                    [](FakeOs& f, os::Handle) {
                        f.ScriptWrite({WriteOutcome::Kind::kShort, 0, 0, 0});
                    },
                    2, kNothing, 0, false},
        FailureCase{"rest of the request cut short",
                    [](FakeOs& f, os::Handle) {
                        f.ScriptWrite({});
                        f.ScriptWrite({WriteOutcome::Kind::kShort, 0, 0, 2});
                    },
                    2, kNothing, 3, false},
        FailureCase{"output queue never empties",
                    [](FakeOs& f, os::Handle) { f.SetOutQueue([](std::uint64_t) { return 3u; }); },
                    2, kNothing, 4, false},
        FailureCase{"queue empties just after 1800 ms",
                    [](FakeOs& f, os::Handle) {
                        const std::uint64_t until = f.Now() + 1810;
                        f.SetOutQueue([until](std::uint64_t now) { return now < until ? 1u : 0u; });
                    },
                    2, kNothing, 4, false},
        FailureCase{"silent device", [](FakeOs&, os::Handle) {}, 3, kNothing, 4, true},
        FailureCase{"checksum byte never comes",
                    [](FakeOs& f, os::Handle p) {
                        f.Deliver(p, Bytes{0x01, 0x02, 0x03}, 30);
                    },
                    3, Bytes{0x01, 0x02, 0x03, kUntouched, kUntouched, kUntouched}, 4, true},
        FailureCase{"checksum does not match",
                    [](FakeOs& f, os::Handle p) {
                        f.Deliver(p, Bytes{0x01, 0x02, 0x03, 0x07}, 30);
                    },
                    4, Bytes{0x01, 0x02, 0x03, 0x07, kUntouched, kUntouched}, 4, true}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(GetData, SlowDrainWithinTheLimitIsFine) {
    const std::uint64_t until = fake().Now() + 1500;
    fake().SetOutQueue([until](std::uint64_t now) { return now < until ? 2u : 0u; });
    DeviceSends({0x01, 0x02, 0x03, 0x06}, 1600);
    EXPECT_EQ(Exchange(), 0);
    for (const auto& poll : fake().CallsOf(Op::ClearCommError)) {
        EXPECT_EQ(poll.handle, Port());
    }
}

TEST_F(GetData, MissingByteCostsOneFullWindow) {
    DeviceSends({0x01, 0x02, 0x03}, 30);
    const std::uint64_t lastByteAt = fake().Now() + 30;
    EXPECT_EQ(Exchange(), 3);
    EXPECT_GT(fake().Now() - lastByteAt, 1800u);
    EXPECT_LT(fake().Now() - lastByteAt, 1800u + 40);
}

// Each byte gets a window of its own, measured from when it starts being awaited. The fake
// clock moves 1 ms per tick reading and a silent read lasts 15 ms, so the window for a byte opens
// 1 ms after the previous byte arrived and the read that spans its 1800 ms mark ends 1808 ms in.
TEST_F(GetData, EachByteHasItsOwnWindowAndALateByteCountsAsMissing) {
    struct Case {
        std::uint64_t gapMs;  // between consecutive reply bytes
        std::int32_t result;
    };
    for (const Case c : {Case{1790, 0}, Case{1805, 3}}) {
        SetUp();
        reply.assign(6, kUntouched);
        DeviceSends({0x01, 0x02, 0x03, 0x06}, 20, c.gapMs);
        EXPECT_EQ(Exchange(), c.result) << c.gapMs;
        if (c.result == 3) {
            // The second byte was read, but in a read that ended after its window.
            const auto reads = fake().CallsOf(Op::ReadFile);
            EXPECT_EQ(reads.back().transferred, 1u);
            EXPECT_EQ(reply[1], 0x02);
            EXPECT_EQ(reply[2], kUntouched);
        }
    }
}

TEST_F(GetData, ReplyLengthZeroReadsNothingAndSendsNoAcknowledgement) {
    DeviceSends({0x55}, 2);  // after the exchange has begun
    EXPECT_EQ(Exchange(3, 0), 0);
    EXPECT_EQ(request[3], 0x60);
    EXPECT_EQ(reply, kNothing);
    EXPECT_EQ(Reads(), 0u);
    EXPECT_EQ(fake().LineWrites().size(), 2u);
    EXPECT_EQ(fake().ArrivedInput(Port()), 1u);  // not read: the next exchange throws it away
}

// A reply that came too late for an earlier exchange (or stray bytes) must not be read as the
// answer to this one.
TEST_F(GetData, StaleBytesAreThrownAwayBeforeTheRequest) {
    DeviceSends({0x09, 0x09, 0x09, 0x1B}, 0);  // well formed, but an earlier request's
    DeviceSends({0x01, 0x02, 0x03, 0x06}, 40, 5);
    EXPECT_EQ(Exchange(), 0);
    EXPECT_EQ(reply, (Bytes{0x01, 0x02, 0x03, 0x06, kUntouched, kUntouched}));
    const auto purges = fake().CallsOf(Op::PurgeComm);
    ASSERT_EQ(purges.size(), 1u);
    EXPECT_EQ(purges[0].a, os::kPurgeRxClear);
    EXPECT_EQ(purges[0].handle, Port());
    EXPECT_LE(purges[0].atMs, fake().LineWrites().front().atMs);
}

TEST_F(GetData, NullBufferIsRefusedBeforeAnythingHappens) {
    fake().ClearCalls();
    EXPECT_EQ(getdata(3, nullptr, 3, reply.data(), firstByte, port), 2);
    EXPECT_EQ(getdata(3, request.data(), 3, nullptr, firstByte, port), 2);
    EXPECT_EQ(request, (Bytes{0x10, 0x20, 0x30, kUntouched, kUntouched}));
    EXPECT_EQ(reply, kNothing);
    EXPECT_TRUE(fake().Calls().empty());
}

TEST_F(GetData, RequestLengthZeroWritesNothingButStillPausesAndDrains) {
    const std::uint64_t start = fake().Now();
    DeviceSends({0x07, 0x07}, 30);
    EXPECT_EQ(Exchange(0, 1), 0);
    EXPECT_EQ(request[0], 0x00);
    EXPECT_EQ(request[1], 0x20);
    EXPECT_EQ(reply[0], 0x07);
    EXPECT_EQ(Writes(), (std::vector<std::pair<bool, Bytes>>{{false, {0x02, 0x4F}}}));
    EXPECT_GE(FirstCallAt(Op::ClearCommError) - start, 3u);
}

TEST_F(GetData, NegativeLengthIsRefusedBeforeAnythingHappens) {
    for (auto [requestLength, replyLength] :
         {std::pair{-1, 3}, std::pair{3, -1}, std::pair{INT32_MIN, 0}, std::pair{0, -5}}) {
        const Bytes requestBefore = request;
        fake().ClearCalls();
        EXPECT_EQ(Exchange(requestLength, replyLength), 2);
        EXPECT_EQ(request, requestBefore);
        EXPECT_EQ(reply, kNothing);
        EXPECT_TRUE(fake().Calls().empty());
        EXPECT_EQ(fake().TickCountCalls(), 0u);
    }
}

}  // namespace
