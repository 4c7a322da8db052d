// SPDX-License-Identifier: MIT
// The wire trace of the COM-port device link on the scripted OS layer: opening, each frame out and
// in, and why an exchange failed. RFENC_TRACE names a file of this program
// (tests/common/trace_file.h).
#include <string>

#include "tests/common/trace_file.h"
#include "tests/pendrel_com/com_fixture.h"

namespace {

using namespace pendrel_com_test;
using trace_test::TraceOf;

// Runs whole exchanges with a scripted device while tracing is on, then looks for the expected
// lines in the captured text. Each test scripts the device's bytes first, makes the call inside
// `TraceOf`, and checks both the call's result and the trace that explains it. Lines are matched
// as substrings that start at a space and end at the newline, so what precedes them on a line is
// not compared, nor is their order.
void ExpectLines(const std::string& trace, std::initializer_list<const char*> expected) {
    for (const char* line : expected) {
        EXPECT_NE(trace.find(line), std::string::npos) << "missing: " << line << "\n" << trace;
    }
}

TEST(TracedComDevice, OpeningShowsThePortItsSettingsAndWhyItFailed) {
    FakeOs::Get().Reset();
    std::string trace = TraceOf([] {
        // The port argument counts from zero: 1 opens COM2 and 2 opens COM3, as the trace shows.
        const intptr_t port = initC(1, 0);
        ASSERT_NE(port, -1);
        // Set only after the first open has succeeded, since it makes the next open fail; access
        // denied is the error 5 in the trace.
        FakeOs::Get().FailNextCreateFile(os::kErrorAccessDenied);
        EXPECT_EQ(initC(2, 0), -1);
    });
    ExpectLines(trace, {" pendrel-com - open COM2: ok\n",
                        " pendrel-com - settings: time-outs 65535/5/10/5/10 ms, 9600 baud 8 data "
                        "bits space parity 1 stop bit: ok\n",
                        " pendrel-com ! open COM3: failed, error 5\n"});
}

TEST_F(ComDeviceTest, TracedGetDataShowsRequestReplyAndAcknowledgement) {
    // Three payload bytes and one spare. The frame on the wire ends in their sum, 0x10 + 0x20 +
    // 0x30 = 0x60, and the reply is built the same way: 1 + 2 + 3 = 6.
    Bytes request{0x10, 0x20, 0x30, 0};
    Bytes reply(4, 0);
    DeviceSends({0x01, 0x02, 0x03, 0x06}, 40, 5);
    std::string trace = TraceOf(
        [&] { EXPECT_EQ(getdata(3, request.data(), 3, reply.data(), firstByte, port), 0); });
    ExpectLines(trace, {" pendrel-com - purge receive\n", " pendrel-com > 10 20 30 60 | request\n",
                        " pendrel-com < 01 02 03 06 | reply\n",
                        " pendrel-com > 02 4F | acknowledgement\n"});

    // Half a reply: the call gives up with result 3, and the trace still shows the two bytes that
    // came. Assigning `trace` anew keeps lines of the earlier exchange from satisfying this check.
    DeviceSends({0x01, 0x02}, 40, 5);
    trace = TraceOf(
        [&] { EXPECT_EQ(getdata(3, request.data(), 3, reply.data(), firstByte, port), 3); });
    ExpectLines(trace, {" pendrel-com ! reply: time-out after 2 of 4 bytes (1800 ms per byte): 01 "
                        "02 -> result 3\n"});

    // All four bytes arrive but the last is 07 where the sum is 06, so this is a bad check with
    // result 4 and not a time-out.
    DeviceSends({0x01, 0x02, 0x03, 0x07}, 40, 5);
    trace = TraceOf(
        [&] { EXPECT_EQ(getdata(3, request.data(), 3, reply.data(), firstByte, port), 4); });
    ExpectLines(trace, {" pendrel-com < 01 02 03 07 | reply\n",
                        " pendrel-com ! bad check: the reply bytes add up to 06, its sum byte is "
                        "07 -> result 4\n"});
}

TEST_F(ComDeviceTest, TracedSendDataShowsHeaderBlockAndAnswer) {
    Bytes header{0x01, 0x02, 0};
    Bytes data{0x0A, 0x0B, 0};
    // The second byte differs from the accepted answer 02 4F, so the call returns 4 although
    // header and data both went out with correct sums, 03 and 0x15.
    DeviceSends({0x02, 0x4E}, 200);
    const std::string trace =
        TraceOf([&] { EXPECT_EQ(senddata(2, header.data(), 2, data.data(), firstByte, port), 4); });
    ExpectLines(trace, {" pendrel-com > 01 02 03 | header\n",
                        " pendrel-com > 0A 0B 15 | data block\n", " pendrel-com < 02 4E | answer\n",
                        " pendrel-com ! not acknowledged (the answer is not 02 4F) -> result 4\n"});
}

}  // namespace
