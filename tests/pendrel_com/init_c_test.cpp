// SPDX-License-Identifier: MIT
// initC: which port it opens, how, and the settings it leaves on the port.
#include <cstring>

#include "tests/pendrel_com/com_fixture.h"

namespace {

using namespace pendrel_com_test;

// SetUp opens no port, so what a test finds in the fake's record comes from its own initC calls,
// starting with the open itself.
class InitC : public ::testing::Test {
  protected:
    void SetUp() override { fake().Reset(); }
    static FakeOs& fake() { return FakeOs::Get(); }
};

TEST_F(InitC, PortIndexPicksTheNameByItsLow16Bits) {
    struct Case {
        std::int32_t index;
        const char* name;
    };
    // An index whose low 16 bits are above 5 falls back to COM1. 65537 is 0x10001, which leaves 1
    // and so COM2; 0x7FFF0003 leaves 3 and so COM4; -1 leaves 0xFFFF and so COM1.
    for (const Case c :
         {Case{0, "COM1"}, Case{1, "COM2"}, Case{4, "COM5"}, Case{5, "COM6"}, Case{6, "COM1"},
          Case{0xFFFF, "COM1"}, Case{-1, "COM1"}, Case{65537, "COM2"}, Case{0x7FFF0003, "COM4"}}) {
        // Four of the cases open COM1, and a port that is still open refuses a second open, so
        // each case needs a reset fake. The reset also keeps the count of opens at one.
        fake().Reset();
        const intptr_t handle = initC(c.index, 12345);
        ASSERT_NE(handle, -1) << c.index;
        const auto opens = fake().CallsOf(Op::CreateFileA);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].name, c.name) << c.index;
        EXPECT_EQ(reinterpret_cast<os::Handle>(handle), opens[0].handle);
    }
}

TEST_F(InitC, OpensExclusivelyAndSynchronously) {
    initC(2, 0);
    const auto open = fake().CallsOf(Op::CreateFileA).at(0);
    EXPECT_EQ(open.a, os::kGenericRead | os::kGenericWrite);
    EXPECT_EQ(open.b, 0u);  // share mode
    EXPECT_EQ(open.c, os::kOpenExisting);
    EXPECT_EQ(open.d, 0u);  // not overlapped
}

TEST_F(InitC, SetsTheTimeoutsAndOnlyTheLineFieldsOfTheDcb) {
    os::DCB before{};
    before.DCBlength = sizeof(os::DCB);
    before.BaudRate = 57600;
    // The final flags word is all ones only if initC sets this one clear bit and keeps the other
    // 31.
    os::SetDcbFlagsWord(before, 0xFFFFFFFDu);  // every flag bit but fParity
    before.XonLim = 11;
    before.XoffLim = 22;
    before.ByteSize = 7;
    before.Parity = os::kOddParity;
    before.StopBits = os::kTwoStopBits;
    before.XonChar = 0x11;
    before.XoffChar = 0x13;
    before.ErrorChar = '?';
    before.EofChar = 0x1A;
    before.EvtChar = 0x7E;
    before.wReserved1 = 0x5A5A;
    fake().SetInitialDcb(before);

    const auto port = reinterpret_cast<os::Handle>(initC(0, 0));

    // This starts as a copy of the old settings, so the memcmp also catches a change to a field
    // that must survive, such as XonLim or wReserved1.
    os::DCB expected = before;
    expected.BaudRate = 9600;
    expected.fParity = 1;
    expected.ByteSize = 8;
    expected.Parity = os::kSpaceParity;
    expected.StopBits = os::kOneStopBit;
    const os::DCB after = fake().PortDcb(port);
    EXPECT_EQ(std::memcmp(&after, &expected, sizeof expected), 0);
    EXPECT_EQ(os::DcbFlagsWord(after), 0xFFFFFFFFu);

    const os::COMMTIMEOUTS t = fake().PortTimeouts(port);
    EXPECT_EQ(t.ReadIntervalTimeout, 0xFFFFu);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 5u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 10u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 5u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 10u);

    // The time-outs are read before they are written; nothing else touches the port.
    std::vector<Op> ops;
    for (const auto& call : fake().Calls()) {
        ops.push_back(call.op);
    }
    EXPECT_EQ(ops, (std::vector<Op>{Op::CreateFileA, Op::GetCommTimeouts, Op::SetCommTimeouts,
                                    Op::GetCommState, Op::SetCommState}));
}

TEST_F(InitC, MissingOrBusyPortGivesTheInvalidHandle) {
    fake().FailNextCreateFile();
    EXPECT_EQ(initC(0, 0), -1);
    // The open is the sole call: after it fails, no timeouts or line settings are tried.
    EXPECT_EQ(fake().Calls().size(), 1u);

    const intptr_t first = initC(3, 0);
    ASSERT_NE(first, -1);
    EXPECT_EQ(initC(3, 0), -1);  // exclusive: still open
    // The low 16 bits are 3 again, so this asks for COM4, which the first handle still holds.
    EXPECT_EQ(initC(0x10003, 0), -1);
    EXPECT_TRUE(fake().IsOpen(reinterpret_cast<os::Handle>(first)));
}

TEST_F(InitC, PortThatRefusesTheSettingsIsStillHandedOver) {
    // A result other than -1 therefore tells the caller that the port is open, not that the baud
    // rate and parity took effect.
    fake().FailNextSetCommState();
    const intptr_t handle = initC(0, 0);
    EXPECT_NE(handle, -1);
    EXPECT_TRUE(fake().IsOpen(reinterpret_cast<os::Handle>(handle)));
}

}  // namespace
