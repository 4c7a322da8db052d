// SPDX-License-Identifier: MIT
#include "platform/posix/dcb_termios.h"

#include <gtest/gtest.h>

namespace rfenc::os::posix {
namespace {

// Converts Windows-style line settings to termios and back, and checks what each direction sets,
// keeps or refuses. Conversions start from a terminal in cooked mode, so a flag the code fails to
// clear shows up in the result. The way back takes a base DCB that supplies the fields termios has
// no place for. The last test covers the comparison that can leave out control bits a
// pseudo-terminal does not hold.
termios CookedTerminal() {
    termios t{};
    t.c_iflag = ICRNL | IXON | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    // HUPCL is set and CLOCAL left out, the reverse of what the conversion must produce; VMIN
    // below is 1 for the same reason.
    t.c_cflag = CS8 | CREAD | HUPCL;
    t.c_cc[VMIN] = 1;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    return t;
}

// Fields other than these four keep their defaults. `fParity` is one of them, so a line with even
// parity still has parity checking off unless the test turns it on.
DCB Line(DWORD baud, BYTE size, BYTE parity, BYTE stop) {
    DCB dcb = DefaultDcb();
    dcb.BaudRate = baud;
    dcb.ByteSize = static_cast<BYTE>(size);
    dcb.Parity = parity;
    dcb.StopBits = stop;
    return dcb;
}

TEST(DcbToTermios, LineSettingsTable) {
    const struct {
        DCB dcb;
        speed_t speed;
        tcflag_t cflagBits;  // CSIZE, parity and stop bits expected
    } cases[] = {
        {Line(9600, 8, kNoParity, kOneStopBit), B9600, CS8},
        {Line(19200, 7, kEvenParity, kOneStopBit), B19200, CS7 | PARENB},
        {Line(38400, 6, kOddParity, kTwoStopBits), B38400, CS6 | PARENB | PARODD | CSTOPB},
        {Line(57600, 8, kEvenParity, kOneStopBit), B57600, CS8 | PARENB},
        {Line(115200, 5, kNoParity, kTwoStopBits), B115200, CS5 | CSTOPB},
#if defined(CMSPAR)
        {Line(9600, 8, kSpaceParity, kOneStopBit), B9600, CS8 | PARENB | CMSPAR},
        {Line(9600, 8, kMarkParity, kOneStopBit), B9600, CS8 | PARENB | PARODD | CMSPAR},
#endif
    };
    // Leaves out bits such as CREAD that are not part of the line format. CMSPAR belongs in the
    // mask because it alone tells space from even parity and mark from odd; without it a wrongly
    // set bit would go unseen.
    constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CSTOPB
#if defined(CMSPAR)
                                   | CMSPAR
#endif
        ;
    for (const auto& c : cases) {
        termios out{};
        // The result is an error code and 0 means success; stopping here keeps the checks below
        // from reading an unfilled `out`.
        ASSERT_EQ(DcbToTermios(c.dcb, CookedTerminal(), out), 0u) << c.dcb.BaudRate;
        EXPECT_EQ(cfgetospeed(&out), c.speed);
        EXPECT_EQ(cfgetispeed(&out), c.speed);
        EXPECT_EQ(out.c_cflag & kLineBits, c.cflagBits) << c.dcb.BaudRate;
        // Back again: the same line.
        const DCB back = TermiosToDcb(out, DefaultDcb());
        EXPECT_EQ(back.BaudRate, c.dcb.BaudRate);
        EXPECT_EQ(back.ByteSize, c.dcb.ByteSize);
        EXPECT_EQ(back.Parity, c.dcb.Parity);
        EXPECT_EQ(back.StopBits, c.dcb.StopBits);
    }
}

TEST(DcbToTermios, AlwaysRawWithErrorMarksAndParityCheckFromFParity) {
    DCB dcb = Line(57600, 8, kEvenParity, kOneStopBit);
    termios out{};
    ASSERT_EQ(DcbToTermios(dcb, CookedTerminal(), out), 0u);
    // Any of these flags would alter binary data or act on it: ICANON holds input back until a
    // line ends, ISIG turns some bytes into signals, OPOST rewrites output.
    EXPECT_EQ(out.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(out.c_oflag & OPOST, 0u);
    // ISTRIP would cut off the eighth data bit. INPCK is off because `fParity` is 0, even though
    // the line itself uses even parity.
    EXPECT_EQ(out.c_iflag & (ICRNL | IXON | BRKINT | ISTRIP | INPCK), 0u);
    EXPECT_NE(out.c_iflag & PARMRK, 0u);
    EXPECT_EQ(out.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(out.c_cflag & HUPCL, 0u);
    // With VMIN and VTIME both 0 a read returns at once with whatever is there, so time-outs have
    // to be kept by the caller.
    EXPECT_EQ(out.c_cc[VMIN], 0);
    EXPECT_EQ(out.c_cc[VTIME], 0);
    EXPECT_EQ(TermiosToDcb(out, DefaultDcb()).fParity, 0u);

    // `Parity` picks the parity bit on the line, `fParity` whether received bytes are checked
    // against it; only the second maps to INPCK.
    dcb.fParity = 1;
    ASSERT_EQ(DcbToTermios(dcb, CookedTerminal(), out), 0u);
    EXPECT_NE(out.c_iflag & INPCK, 0u);
    EXPECT_EQ(TermiosToDcb(out, DefaultDcb()).fParity, 1u);
}

TEST(DcbToTermios, RefusesWhatThePortCannotDo) {
    const auto refused = [](DCB dcb) {
        termios out{};
        return DcbToTermios(dcb, CookedTerminal(), out);
    };
    // Each case starts again from this accepted setting and changes one field, so a refusal can
    // come only from that field.
    const DCB good = Line(9600, 8, kNoParity, kOneStopBit);
    DCB dcb = good;
    dcb.BaudRate = 12345;
    EXPECT_EQ(refused(dcb), kErrorInvalidParameter);
    dcb = good;
    // Zero needs refusing on its own: in termios the speed B0 is valid and means hang up.
    dcb.BaudRate = 0;
    EXPECT_EQ(refused(dcb), kErrorInvalidParameter);
    // 4 and 9 lie just outside the 5 to 8 data bits that termios can express.
    for (int size : {0, 4, 9}) {
        dcb = good;
        dcb.ByteSize = static_cast<BYTE>(size);
        EXPECT_EQ(refused(dcb), kErrorInvalidParameter) << size;
    }
    dcb = good;
    dcb.Parity = 5;
    EXPECT_EQ(refused(dcb), kErrorInvalidParameter);
    dcb = good;
    // termios has the single flag CSTOPB, one stop bit or two, so one and a half cannot be set.
    dcb.StopBits = kOne5StopBits;
    EXPECT_EQ(refused(dcb), kErrorInvalidParameter);
    dcb = good;
    dcb.fOutX = 1;
    EXPECT_EQ(refused(dcb), kErrorInvalidParameter);
    dcb = good;
    dcb.fOutxCtsFlow = 1;
    EXPECT_EQ(refused(dcb), kErrorInvalidParameter);
    dcb = good;
    dcb.fRtsControl = 2;  // RTS handshake
    EXPECT_EQ(refused(dcb), kErrorInvalidParameter);
    dcb = good;
    dcb.fDtrControl = 2;  // DTR handshake
    EXPECT_EQ(refused(dcb), kErrorInvalidParameter);
}

TEST(TermiosToDcb, KeepsWhatTermiosCannotHoldFromTheBase) {
    DCB base = DefaultDcb();
    // The two limits differ so that a swap would be noticed.
    base.XonLim = 100;
    base.XoffLim = 200;
    base.ErrorChar = 'M';
    base.EofChar = 0x13;
    base.EvtChar = 0x7E;
    base.fErrorChar = 1;
    base.fAbortOnError = 1;
    base.wReserved = 0xBEEF;
    base.wReserved1 = 0xCAFE;
    // The OR keeps the two flags set above, which live in the low bits of the same word.
    SetDcbFlagsWord(base, DcbFlagsWord(base) | 0xABCD8000u);  // bits 15 to 31
    termios t{};
    ASSERT_EQ(DcbToTermios(Line(57600, 7, kOddParity, kTwoStopBits), CookedTerminal(), t), 0u);

    // Line settings must come from `t` and everything else from `base`.
    const DCB dcb = TermiosToDcb(t, base);
    EXPECT_EQ(dcb.BaudRate, 57600u);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.Parity, kOddParity);
    EXPECT_EQ(dcb.StopBits, kTwoStopBits);
    EXPECT_EQ(dcb.XonLim, 100);
    EXPECT_EQ(dcb.XoffLim, 200);
    EXPECT_EQ(dcb.ErrorChar, 'M');
    EXPECT_EQ(dcb.EofChar, 0x13);
    EXPECT_EQ(dcb.EvtChar, 0x7E);
    EXPECT_EQ(dcb.fErrorChar, 1u);
    EXPECT_EQ(dcb.fAbortOnError, 1u);
    EXPECT_EQ(dcb.wReserved, 0xBEEF);
    EXPECT_EQ(dcb.wReserved1, 0xCAFE);
    EXPECT_EQ(DcbFlagsWord(dcb) & 0xFFFF8000u, 0xABCD8000u);
}

TEST(SameLineSettings, IgnoresOnlyTheGivenControlBits) {
    termios a{};
    ASSERT_EQ(DcbToTermios(Line(57600, 8, kEvenParity, kOneStopBit), CookedTerminal(), a), 0u);
    termios b = a;
    b.c_cflag &= ~static_cast<tcflag_t>(PARENB);  // what a pty does to it
    // With nothing ignored the lost parity bit counts as a difference; the same pair compares
    // equal once the pseudo-terminal bits are left out.
    EXPECT_FALSE(SameLineSettings(a, b, 0));
    EXPECT_TRUE(SameLineSettings(a, b, BitsPseudoTerminalsDrop()));
    b = a;
    // Speed and stop bits must still count while those bits are ignored, or a port that did not
    // take them would pass as correctly set.
    cfsetospeed(&b, B9600);
    cfsetispeed(&b, B9600);
    EXPECT_FALSE(SameLineSettings(a, b, BitsPseudoTerminalsDrop()));
    b = a;
    b.c_cflag |= CSTOPB;
    EXPECT_FALSE(SameLineSettings(a, b, BitsPseudoTerminalsDrop()));
}

}  // namespace
}  // namespace rfenc::os::posix
