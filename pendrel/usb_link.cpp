// SPDX-License-Identifier: MIT
#include "pendrel/usb_link.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "pendrel/driver.h"
#include "pendrel/handle_locks.h"
#include "pendrel/line_states.h"
#include "pendrel/usb_receive.h"
#include "pendrel/wire_trace.h"

namespace rfenc::pendrel {

namespace {

FT_HANDLE ToDriverHandle(ReaderHandle reader) {
    return reinterpret_cast<FT_HANDLE>(reader);
}

// The list storage the driver fills: 255 string buffers behind a null-terminated pointer array.
struct DeviceList {
    std::uint32_t count = 0;
    std::array<std::array<char, kSerialBufferSize>, kMaxListedDevices> serials{};
    std::array<char*, kMaxListedDevices + 1> entries{};

    DeviceList() {
        for (std::size_t i = 0; i < kMaxListedDevices; ++i) {
            entries[i] = serials[i].data();
        }
        entries[kMaxListedDevices] = nullptr;
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    std::size_t ExaminedCount() const {
        return count < kMaxListedDevices ? count : kMaxListedDevices;
    }

    // The entry's text; a buffer the driver left unterminated ends at its last byte.
    char* Serial(std::size_t index) {
        auto& buffer = serials[index];
        buffer.back() = '\0';
        return buffer.data();
    }
};

// One request and its reply, each under the time-out that grows with its own length. *sentMs
// is when the request went out (or the write gave up: it may still have gone out whole).
int Exchange(const D2xxDriver& driver, FT_HANDLE handle, std::span<const std::uint8_t> request,
             std::span<std::uint8_t> reply, std::uint64_t* sentMs) {
    const auto requestLength = static_cast<std::uint32_t>(request.size());
    const auto replyLength = static_cast<std::uint32_t>(reply.size());
    driver.setTimeouts(handle, kTimeoutBaseMs, requestLength + kTimeoutBaseMs);
    std::uint32_t written = 0;
    // The driver only reads the request; its prototype just lacks the const.
    const FT_STATUS writeStatus =
        driver.write(handle, const_cast<std::uint8_t*>(request.data()), requestLength, &written);
    *sentMs = LinkClockMs();
    if (const FT_STATUS status = writeStatus; status != FT_OK) {
        wire::RequestNotSent(request, status, written, kTransactWriteFailed);
        return kTransactWriteFailed;
    }
    wire::RequestSent(request);
    driver.setTimeouts(handle, replyLength + kTimeoutBaseMs, 0);
    std::uint32_t received = 0;
    if (const FT_STATUS status = driver.read(handle, reply.data(), replyLength, &received);
        status != FT_OK || received != replyLength) {
        wire::ReplyNotReceived(request, status, reply.first(std::min(received, replyLength)),
                               replyLength, kTransactReadFailed);
        return kTransactReadFailed;
    }
    wire::ReplyReceived(request, reply);
    return kTransactOk;
}

bool IsEncoderCandidate(const char* serial) {
    return std::string_view(serial).find(kEncoderMatch) != std::string_view::npos;
}

// The chip holds a short reply until its latency timer expires (16 ms by default), and every reply
// is short. A driver that lacks the timer or refuses both values leaves the chip as it was; a
// timer already at least as short is kept.
void ShortenLatencyTimer(const D2xxDriver& driver, FT_HANDLE handle) {
    if (driver.setLatencyTimer == nullptr) {
        wire::LatencyTimer(false, std::nullopt, kLatencyTimerMs, std::nullopt);
        return;
    }
    std::optional<std::uint8_t> current;
    if (std::uint8_t reported = 0; driver.getLatencyTimer != nullptr &&
                                   driver.getLatencyTimer(handle, &reported) == FT_OK &&
                                   reported != 0) {
        current = reported;
    }
    for (const std::uint8_t wanted : {kLatencyTimerMs, kLatencyTimerFallbackMs}) {
        if (current && *current <= wanted) {
            wire::LatencyTimer(true, current, wanted, std::nullopt);
            return;
        }
        const FT_STATUS status = driver.setLatencyTimer(handle, wanted);
        const bool last = wanted == kLatencyTimerFallbackMs;
        wire::LatencyTimer(true, std::nullopt, wanted, status, !last);
        if (status == FT_OK) {
            return;
        }
    }
}

// Opens one candidate and sets its line; a device that refuses a setting is closed again.
FT_HANDLE OpenAndConfigure(const D2xxDriver& driver, char* serial) {
    FT_HANDLE handle = nullptr;
    if (const FT_STATUS opened = driver.openEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle);
        opened != FT_OK) {
        wire::DeviceOpened(serial, opened, FT_OK, FT_OK, 0);
        return nullptr;
    }
    const FT_STATUS baud = driver.setBaudRate(handle, kEncoderBaud);
    const FT_STATUS line = baud == FT_OK ? driver.setDataCharacteristics(
                                               handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_SPACE)
                                         : FT_OK;
    wire::DeviceOpened(serial, FT_OK, baud, line, reinterpret_cast<ReaderHandle>(handle));
    if (baud != FT_OK || line != FT_OK) {
        driver.close(handle);
        return nullptr;
    }
    ShortenLatencyTimer(driver, handle);
    return handle;
}

}  // namespace

ReaderHandle OpenEncoder() {
    const D2xxDriver* driver = BoundDriver();
    if (driver == nullptr) {
        wire::NoDriver();
        return 0;
    }
    DeviceList list;
    const FT_STATUS listed = driver->listDevices(list.entries.data(), &list.count,
                                                 FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER);
    wire::DevicesListed(listed, list.count);
    if (listed != FT_OK) {
        return 0;
    }
    for (std::size_t i = 0; i < list.ExaminedCount(); ++i) {
        char* serial = list.Serial(i);
        wire::DeviceListed(i, serial, IsEncoderCandidate(serial));
        if (!IsEncoderCandidate(serial)) {
            continue;
        }
        if (FT_HANDLE handle = OpenAndConfigure(*driver, serial); handle != nullptr) {
            const auto reader = reinterpret_cast<ReaderHandle>(handle);
            // The line is as this device's last handle left it: a late reply may still come.
            Lines().Attach(reader, serial);
            wire::LineOnOpen(*Lines().For(reader), LinkClockMs());
            DiscardReceived(*driver, handle);
            return reader;
        }
    }
    wire::NoEncoderOpened();
    return 0;
}

void CloseEncoder(ReaderHandle reader) {
    if (const D2xxDriver* driver = BoundDriver(); driver != nullptr) {
        std::lock_guard lock(UsbHandleLocks().For(reader));
        driver->close(ToDriverHandle(reader));
        wire::DeviceClosed(reader);
        Lines().Detach(reader);
    }
}

int UsbTransact(ReaderHandle reader, std::span<const std::uint8_t> request,
                std::span<std::uint8_t> reply) {
    const D2xxDriver* driver = BoundDriver();
    if (driver == nullptr) {
        return kTransactWriteFailed;
    }
    const FT_HANDLE handle = ToDriverHandle(reader);
    std::lock_guard lock(UsbHandleLocks().For(reader));

    // Whatever is waiting now is no answer to this request.
    const std::shared_ptr<LineRecord> line = Lines().For(reader);
    const bool outOfStep = line->state != LineState::kInStep;
    DiscardReceived(*driver, handle);
    if (outOfStep) {
        WaitOutLateReplies(*driver, handle, line->lateUntilMs);
    }
    std::uint64_t sentMs = 0;
    int result = Exchange(*driver, handle, request, reply, &sentMs);
    // The encoder answers in order: bytes behind the reply mean it was a late answer to an
    // earlier request, or has stray bytes in it. On a link that was out of step a second reply
    // may take a moment to follow.
    if (result == kTransactOk && (outOfStep ? ByteArrivesWithin(*driver, handle, kQuietLineMs)
                                            : BytesWaiting(*driver, handle))) {
        result = kTransactReadFailed;
        wire::BytesBehindReply(request, outOfStep, result);
    }
    if (result != kTransactOk) {
        MarkOutOfStep(*line, sentMs);
    } else {
        line->state = LineState::kInStep;
    }
    wire::StepChanged(result != kTransactOk, outOfStep);
    return result;
}

}  // namespace rfenc::pendrel
