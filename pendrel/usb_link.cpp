#include "pendrel/usb_link.h"

#include <array>
#include <cstring>
#include <string_view>

#include "pendrel/driver.h"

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

bool IsEncoderCandidate(const char* serial) {
    return std::string_view(serial).find(kEncoderMatch) != std::string_view::npos;
}

// Opens one candidate and sets its line; a device that refuses a setting is closed again.
FT_HANDLE OpenAndConfigure(const D2xxDriver& driver, char* serial) {
    FT_HANDLE handle = nullptr;
    if (driver.openEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle) != FT_OK) {
        return nullptr;
    }
    if (driver.setBaudRate(handle, kEncoderBaud) != FT_OK ||
        driver.setDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_SPACE) !=
            FT_OK) {
        driver.close(handle);
        return nullptr;
    }
    return handle;
}

}  // namespace

ReaderHandle OpenEncoder() {
    const D2xxDriver* driver = BoundDriver();
    if (driver == nullptr) {
        return 0;
    }
    DeviceList list;
    if (driver->listDevices(list.entries.data(), &list.count,
                            FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER) != FT_OK) {
        return 0;
    }
    for (std::size_t i = 0; i < list.ExaminedCount(); ++i) {
        char* serial = list.Serial(i);
        if (!IsEncoderCandidate(serial)) {
            continue;
        }
        if (FT_HANDLE handle = OpenAndConfigure(*driver, serial); handle != nullptr) {
            return reinterpret_cast<ReaderHandle>(handle);
        }
    }
    return 0;
}

void CloseEncoder(ReaderHandle reader) {
    if (const D2xxDriver* driver = BoundDriver(); driver != nullptr) {
        driver->close(ToDriverHandle(reader));
    }
}

int UsbTransact(ReaderHandle reader, std::span<const std::uint8_t> request,
                std::span<std::uint8_t> reply) {
    const D2xxDriver* driver = BoundDriver();
    if (driver == nullptr) {
        return kTransactWriteFailed;
    }
    const FT_HANDLE handle = ToDriverHandle(reader);
    const auto requestLength = static_cast<std::uint32_t>(request.size());
    const auto replyLength = static_cast<std::uint32_t>(reply.size());

    // Each step gets the time-out that grows with its own length.
    driver->setTimeouts(handle, kTimeoutBaseMs, requestLength + kTimeoutBaseMs);
    std::uint32_t written = 0;
    // The driver only reads the request; its prototype just lacks the const.
    if (driver->write(handle, const_cast<std::uint8_t*>(request.data()), requestLength, &written) !=
        FT_OK) {
        return kTransactWriteFailed;
    }
    driver->setTimeouts(handle, replyLength + kTimeoutBaseMs, 0);
    std::uint32_t received = 0;
    if (driver->read(handle, reply.data(), replyLength, &received) != FT_OK ||
        received != replyLength) {
        return kTransactReadFailed;
    }
    return kTransactOk;
}

}  // namespace rfenc::pendrel
