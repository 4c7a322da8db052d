// SPDX-License-Identifier: MIT
#include "pendrel/com_link.h"

#include <iterator>
#include <numeric>

#include "pendrel/com_trace.h"
#include "pendrel/tick_timing.h"

namespace rfenc::pendrel {

const char* ComPortName(std::int32_t portIndex) {
    const auto index = static_cast<std::uint16_t>(portIndex);
    return index < std::size(kComPortNames) ? kComPortNames[index] : kComPortNames[0];
}

os::Handle OpenComPort(std::int32_t portIndex) {
    os::Handle port = os::CreateFileA(ComPortName(portIndex), os::kGenericRead | os::kGenericWrite,
                                      0, nullptr, os::kOpenExisting, 0, nullptr);
    com_wire::PortOpened(ComPortName(portIndex), port != os::InvalidHandle());
    if (port == os::InvalidHandle()) {
        return port;
    }
    // All five time-outs are set, so what GetCommTimeouts reports is only a starting point.
    os::COMMTIMEOUTS timeouts{};
    os::GetCommTimeouts(port, &timeouts);
    timeouts = kComTimeouts;
    os::SetCommTimeouts(port, &timeouts);

    // Every DCB field not named here stays as the port has it; a DCB that could not be read is
    // not written back, so the port is never given made-up settings.
    os::DCB dcb{};
    const bool stateRead = os::GetCommState(port, &dcb) != os::kFalse;
    bool stateSet = false;
    if (stateRead) {
        dcb.BaudRate = kComBaud;
        dcb.fParity = 1;
        dcb.ByteSize = kComByteSize;
        dcb.Parity = os::kSpaceParity;
        dcb.StopBits = os::kOneStopBit;
        stateSet = os::SetCommState(port, &dcb) != os::kFalse;
    }
    com_wire::PortConfigured(stateRead, stateSet);
    // A port that refuses a setting is still handed over.
    return port;
}

std::uint8_t Checksum(std::span<const std::uint8_t> bytes) {
    return std::accumulate(
        bytes.begin(), bytes.end(), std::uint8_t{0},
        [](std::uint8_t sum, std::uint8_t b) { return static_cast<std::uint8_t>(sum + b); });
}

bool WriteExactly(os::Handle handle, std::span<const std::uint8_t> bytes) {
    const auto count = static_cast<os::DWORD>(bytes.size());
    os::DWORD written = 0;
    os::WriteFile(handle, bytes.data(), count, &written, nullptr);
    return written == count;
}

bool DrainOutput(os::Handle port, os::DWORD limitMs) {
    return BoundedWait(limitMs, [port] {
        os::DWORD errors = 0;
        os::COMSTAT stat{};
        // A port that cannot report its queue is not known to be drained.
        return os::ClearCommError(port, &errors, &stat) && stat.cbOutQue == 0;
    });
}

bool ReceiveByte(os::Handle port, std::uint8_t& target, os::DWORD windowMs) {
    return BoundedWait(windowMs, [port, &target] {
        os::DWORD read = 0;
        os::ReadFile(port, &target, 1, &read, nullptr);
        return read == 1;
    });
}

}  // namespace rfenc::pendrel
