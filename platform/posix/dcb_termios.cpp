// SPDX-License-Identifier: MIT
#include "platform/posix/dcb_termios.h"

#include <cstring>
#include <utility>

namespace rfenc::os::posix {

namespace {

// DCB fDtrControl / fRtsControl values.
constexpr DWORD kLineEnable = 1;
constexpr DWORD kLineHandshake = 2;

#if defined(CMSPAR)
constexpr tcflag_t kStickParity = CMSPAR;
#else
constexpr tcflag_t kStickParity = 0;  // no mark or space parity on this system
#endif

#if defined(CRTSCTS)
constexpr tcflag_t kHardwareFlow = CRTSCTS;
#else
constexpr tcflag_t kHardwareFlow = 0;
#endif

// One table serves both directions, so a rate accepted by SpeedForBaud reads back as the same
// number. Where the system lacks B460800, the two highest rates are left out and therefore
// refused.
constexpr std::pair<DWORD, speed_t> kSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},
#if defined(B460800)
    {460800, B460800}, {921600, B921600},
#endif
};

// For DTR and RTS, the values 0 and 1 hold a line at a fixed level and pass. Larger values, such
// as kLineHandshake, let the line follow the data flow and count as flow control.
bool AsksForFlowControl(const DCB& dcb) {
    return dcb.fOutxCtsFlow != 0 || dcb.fOutxDsrFlow != 0 || dcb.fDsrSensitivity != 0 ||
           dcb.fOutX != 0 || dcb.fInX != 0 || dcb.fDtrControl > kLineEnable ||
           dcb.fRtsControl > kLineEnable;
}

std::optional<tcflag_t> CharacterSize(BYTE byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        case 8:
            return CS8;
        default:
            return std::nullopt;
    }
}

std::optional<tcflag_t> ParityBits(BYTE parity) {
    switch (parity) {
        case kNoParity:
            return tcflag_t{0};
        case kOddParity:
            return tcflag_t{PARENB | PARODD};
        case kEvenParity:
            return tcflag_t{PARENB};
        case kMarkParity:
            // Without a stick bit, mark parity would come out as plain odd parity and space parity
            // as plain even, so both are refused instead.
            if (kStickParity == 0) {
                return std::nullopt;
            }
            return tcflag_t{PARENB | PARODD | kStickParity};
        case kSpaceParity:
            if (kStickParity == 0) {
                return std::nullopt;
            }
            return tcflag_t{PARENB | kStickParity};
        default:
            return std::nullopt;
    }
}

BYTE ParityOf(tcflag_t cflag) {
    if ((cflag & PARENB) == 0) {
        return kNoParity;
    }
    const bool odd = (cflag & PARODD) != 0;
    // With the stick bit set, PARODD picks the constant level of the parity bit: set means mark,
    // clear means space.
    if (kStickParity != 0 && (cflag & kStickParity) != 0) {
        return odd ? kMarkParity : kSpaceParity;
    }
    return odd ? kOddParity : kEvenParity;
}

BYTE ByteSizeOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

}  // namespace

std::optional<speed_t> SpeedForBaud(DWORD baud) {
    // Only exact rates match: 14400 is not in the table, so it gives nullopt and DcbToTermios
    // refuses the whole DCB.
    for (const auto& [rate, speed] : kSpeeds) {
        if (rate == baud) {
            return speed;
        }
    }
    return std::nullopt;
}

std::optional<DWORD> BaudForSpeed(speed_t speed) {
    for (const auto& [rate, code] : kSpeeds) {
        if (code == speed) {
            return rate;
        }
    }
    return std::nullopt;
}

DWORD DcbToTermios(const DCB& dcb, const termios& current, termios& out) {
    const auto speed = SpeedForBaud(dcb.BaudRate);
    const auto size = CharacterSize(dcb.ByteSize);
    const auto parity = ParityBits(dcb.Parity);
    // 1.5 stop bits has no termios form.
    const bool stopBitsOk = dcb.StopBits == kOneStopBit || dcb.StopBits == kTwoStopBits;
    // Everything is checked before `out` is touched, so a refused DCB leaves it as it was.
    if (!speed || !size || !parity || !stopBitsOk || AsksForFlowControl(dcb)) {
        return kErrorInvalidParameter;
    }

    out = current;
    // These flags would alter or swallow received bytes: ICRNL turns 0x0D into 0x0A, ISTRIP cuts
    // off the eighth bit, and IXON takes 0x11 and 0x13 for itself. IGNPAR, IGNBRK and BRKINT must
    // be off too, or errors and breaks would not arrive as marks.
    out.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK);
#if defined(IMAXBEL)
    out.c_iflag &= ~static_cast<tcflag_t>(IMAXBEL);
#endif
    // With PARMRK a bad byte X is read as FF 00 X, a break as FF 00 00, and a genuine FF as FF FF.
    // Whoever reads the port has to undo this, or data containing FF grows.
    out.c_iflag |= PARMRK;
    if (dcb.fParity != 0) {
        out.c_iflag |= INPCK;
    }
    out.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    out.c_lflag &=
        ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | NOFLSH);
    // The old size and parity bits must go before the new ones are added, since OR cannot clear a
    // bit left from the previous setting. Dropping HUPCL keeps the last close from lowering the
    // modem lines.
    out.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | HUPCL | kStickParity |
                                          kHardwareFlow);
    out.c_cflag |= static_cast<tcflag_t>(CREAD | CLOCAL | *size | *parity);
    if (dcb.StopBits == kTwoStopBits) {
        out.c_cflag |= CSTOPB;
    }
    out.c_cc[VMIN] = 0;  // reads never block in the driver: waits are ours, with poll
    out.c_cc[VTIME] = 0;
    // The speed is set after the copy from `current`, which would otherwise bring the old rate
    // back.
    cfsetispeed(&out, *speed);
    cfsetospeed(&out, *speed);
    return 0;
}

DCB TermiosToDcb(const termios& settings, const DCB& base) {
    DCB dcb = base;
    // Only the output speed is read. A speed missing from the table leaves the baud rate of `base`
    // in place.
    if (const auto baud = BaudForSpeed(cfgetospeed(&settings))) {
        dcb.BaudRate = *baud;
    }
    dcb.fBinary = 1;
    dcb.fParity = (settings.c_iflag & INPCK) != 0 ? 1 : 0;
    dcb.fOutX = (settings.c_iflag & IXON) != 0 ? 1 : 0;
    dcb.fInX = (settings.c_iflag & IXOFF) != 0 ? 1 : 0;
    const bool hardwareFlow = kHardwareFlow != 0 && (settings.c_cflag & kHardwareFlow) != 0;
    dcb.fOutxCtsFlow = hardwareFlow ? 1 : 0;
    // termios does not say how RTS is held when hardware flow is off, so the value from `base`
    // stays.
    if (hardwareFlow) {
        dcb.fRtsControl = kLineHandshake;
    }
    dcb.ByteSize = ByteSizeOf(settings.c_cflag);
    dcb.Parity = ParityOf(settings.c_cflag);
    dcb.StopBits = (settings.c_cflag & CSTOPB) != 0 ? kTwoStopBits : kOneStopBit;
    return dcb;
}

// This is 9600 baud, 8 data bits, no parity, one stop bit, with both lines held on. Fields not
// named are zero, so no flow control is asked for and DcbToTermios accepts the result unchanged.
DCB DefaultDcb() {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = 9600;
    dcb.fBinary = 1;
    dcb.fDtrControl = kLineEnable;
    dcb.fRtsControl = kLineEnable;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.ByteSize = 8;
    dcb.Parity = kNoParity;
    dcb.StopBits = kOneStopBit;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

// Of the control characters only VMIN and VTIME are compared, as the others have no effect on a
// raw line. With CSIZE and PARENB ignored, 7 data bits with even parity equals 8 with none.
bool SameLineSettings(const termios& a, const termios& b, tcflag_t ignoredCflag) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           (a.c_cflag & ~ignoredCflag) == (b.c_cflag & ~ignoredCflag) &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// PARODD is not in the mask, so odd against even parity still counts as a difference in
// SameLineSettings.
tcflag_t BitsPseudoTerminalsDrop() {
    return CSIZE | PARENB;
}

}  // namespace rfenc::os::posix
