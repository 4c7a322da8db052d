// SPDX-License-Identifier: MIT
#include "pendrel/ftdi_backend.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rfenc::pendrel::ftdi {

namespace {

// The longest serial a D2XX list buffer of 16 bytes can hold.
constexpr std::size_t kListedSerialLength = 15;
// Room for a serial-number string descriptor as libftdi1 returns it.
constexpr int kSerialReadSize = 128;
// Search libftdi1's default FTDI vendor and product ids.
constexpr int kDefaultIds = 0;
// A USB transfer that only looks at what the chip holds.
constexpr int kPollTransferMs = 1;
// Enough polls to empty the chip and libftdi1's buffer without a flush call.
constexpr int kMaxDrainPolls = 64;

const Api* g_api = nullptr;

struct ContextDeleter {
    void operator()(Context* context) const { g_api->freeContext(context); }
};
using ContextPtr = std::unique_ptr<Context, ContextDeleter>;

// One opened device; closing it ends the USB session.
class OpenDevice {
  public:
    explicit OpenDevice(ContextPtr context) : context_(std::move(context)) {}
    ~OpenDevice() { g_api->closeDevice(context_.get()); }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;

    Context* context() const { return context_.get(); }
    ContextHead* head() const { return reinterpret_cast<ContextHead*>(context_.get()); }
    std::uint32_t readTimeoutMs = 0;
    // Bytes already taken from libftdi1 to answer a queue-status call; reads hand them out first.
    std::deque<unsigned char> held;

  private:
    ContextPtr context_;
};

// Handles given out and not yet closed. A closed or foreign handle is refused rather than used;
// a device lives on until the last call using it has returned.
class Registry {
  public:
    FT_HANDLE Add(std::shared_ptr<OpenDevice> device) {
        std::lock_guard lock(mutex_);
        devices_.push_back(std::move(device));
        return devices_.back().get();
    }
    std::shared_ptr<OpenDevice> Find(FT_HANDLE handle) {
        std::lock_guard lock(mutex_);
        const auto it = Locate(handle);
        return it == devices_.end() ? nullptr : *it;
    }
    std::shared_ptr<OpenDevice> Remove(FT_HANDLE handle) {
        std::lock_guard lock(mutex_);
        const auto it = Locate(handle);
        if (it == devices_.end()) {
            return nullptr;
        }
        auto device = std::move(*it);
        devices_.erase(it);
        return device;
    }

  private:
    std::vector<std::shared_ptr<OpenDevice>>::iterator Locate(FT_HANDLE handle) {
        return std::find_if(devices_.begin(), devices_.end(),
                            [handle](const auto& device) { return device.get() == handle; });
    }
    std::mutex mutex_;
    std::vector<std::shared_ptr<OpenDevice>> devices_;
};

// Never destroyed: handles the host did not close stay open until the process ends.
Registry& Devices() {
    static Registry* registry = new Registry;
    return *registry;
}

// Walks the attached FTDI devices with readable serial-number strings. `visit(context, device,
// serial)` returns true to stop. Returns false when the USB devices cannot be listed.
template <typename Visit>
bool ForEachDevice(ContextPtr& context, Visit visit) {
    DeviceList* list = nullptr;
    if (g_api->findAll(context.get(), &list, kDefaultIds, kDefaultIds) < 0) {
        g_api->freeList(&list);
        return false;
    }
    for (DeviceList* entry = list; entry != nullptr; entry = entry->next) {
        char serial[kSerialReadSize] = {};
        if (g_api->getStrings(context.get(), entry->dev, nullptr, 0, nullptr, 0, serial,
                              kSerialReadSize) < 0) {
            continue;
        }
        serial[kSerialReadSize - 1] = '\0';
        if (visit(entry->dev, std::string_view(serial))) {
            break;
        }
    }
    g_api->freeList(&list);
    return true;
}

ContextPtr NewContext() {
    return ContextPtr(g_api->newContext());
}

FT_STATUS D2XX_CALL ListDevices(void* arg1, void* arg2, std::uint32_t flags) {
    const bool numberOnly = (flags & FT_LIST_NUMBER_ONLY) != 0;
    const bool allSerials = flags == (FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER);
    if ((!numberOnly && !allSerials) || arg1 == nullptr || (allSerials && arg2 == nullptr)) {
        return FT_INVALID_PARAMETER;
    }
    ContextPtr context = NewContext();
    if (!context) {
        return FT_OTHER_ERROR;
    }
    std::uint32_t count = 0;
    char** buffers = allSerials ? static_cast<char**>(arg1) : nullptr;
    const bool listed = ForEachDevice(context, [&](UsbDevice*, std::string_view serial) {
        if (buffers != nullptr) {
            if (buffers[count] == nullptr) {
                return true;  // the caller's array is full
            }
            const std::size_t length = std::min(serial.size(), kListedSerialLength);
            std::memcpy(buffers[count], serial.data(), length);
            buffers[count][length] = '\0';
        }
        ++count;
        return false;
    });
    if (!listed) {
        return FT_OTHER_ERROR;
    }
    *static_cast<std::uint32_t*>(allSerials ? arg2 : arg1) = count;
    return FT_OK;
}

// A serial matches its full text or the 15 characters the list shows of it.
bool SerialMatches(std::string_view serial, std::string_view wanted) {
    return serial == wanted || serial.substr(0, kListedSerialLength) == wanted;
}

FT_STATUS D2XX_CALL OpenEx(void* arg, std::uint32_t flags, FT_HANDLE* handle) {
    if (flags != FT_OPEN_BY_SERIAL_NUMBER || arg == nullptr || handle == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    const char* text = static_cast<const char*>(arg);
    const std::string wanted(text, strnlen(text, kSerialReadSize));
    ContextPtr context = NewContext();
    if (!context) {
        return FT_OTHER_ERROR;
    }
    UsbDevice* found = nullptr;
    bool opened = false;
    ForEachDevice(context, [&](UsbDevice* device, std::string_view serial) {
        if (!SerialMatches(serial, wanted)) {
            return false;
        }
        found = device;
        opened = g_api->openDevice(context.get(), device) >= 0;
        return true;
    });
    if (found == nullptr) {
        return FT_DEVICE_NOT_FOUND;
    }
    if (!opened) {
        return FT_DEVICE_NOT_OPENED;
    }
    *handle = Devices().Add(std::make_shared<OpenDevice>(std::move(context)));
    return FT_OK;
}

FT_STATUS D2XX_CALL SetBaudRate(FT_HANDLE handle, std::uint32_t baud) {
    const auto device = Devices().Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if (baud == 0 || baud > INT_MAX) {
        return FT_INVALID_PARAMETER;
    }
    return g_api->setBaudrate(device->context(), static_cast<int>(baud)) < 0 ? FT_IO_ERROR : FT_OK;
}

// D2XX and libftdi1 share the codes: 7 or 8 bits; stop bits 0 (one) or 2 (two); parity 0 to 4
// (none, odd, even, mark, space).
FT_STATUS D2XX_CALL SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                           std::uint8_t stopBits, std::uint8_t parity) {
    const auto device = Devices().Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4) {
        return FT_INVALID_PARAMETER;
    }
    return g_api->setLineProperty(device->context(), wordLength, stopBits, parity) < 0 ? FT_IO_ERROR
                                                                                       : FT_OK;
}

int TransferTimeout(std::uint64_t ms) {
    return static_cast<int>(std::clamp<std::uint64_t>(ms, kPollTransferMs, INT_MAX));
}

// The write time-out bounds every USB write transfer. A write time-out of 0 keeps the bound in
// force, since libftdi1 would take 0 as no bound at all.
FT_STATUS D2XX_CALL SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs,
                                std::uint32_t writeTimeoutMs) {
    const auto device = Devices().Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    device->readTimeoutMs = readTimeoutMs;
    if (writeTimeoutMs != 0) {
        device->head()->usbWriteTimeout = TransferTimeout(writeTimeoutMs);
    }
    return FT_OK;
}

// One USB read transfer of at most `size` bytes, given at most `limitMs`.
int ReadTransfer(OpenDevice& device, unsigned char* data, int size, std::uint64_t limitMs) {
    device.head()->usbReadTimeout = TransferTimeout(limitMs);
    return g_api->readData(device.context(), data, size);
}

FT_STATUS D2XX_CALL Write(FT_HANDLE handle, void* buffer, std::uint32_t count,
                          std::uint32_t* written) {
    const auto device = Devices().Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if (written == nullptr || (buffer == nullptr && count != 0) || count > INT_MAX) {
        return FT_INVALID_PARAMETER;
    }
    *written = 0;
    const int result = g_api->writeData(device->context(), static_cast<unsigned char*>(buffer),
                                        static_cast<int>(count));
    if (result < 0) {
        return FT_IO_ERROR;
    }
    *written = static_cast<std::uint32_t>(result);
    return FT_OK;
}

// Collects bytes until `count` have arrived or the read time-out has passed, then reports success
// with what arrived. libftdi1 returns 0 bytes whenever the chip has nothing yet.
FT_STATUS D2XX_CALL Read(FT_HANDLE handle, void* buffer, std::uint32_t count, std::uint32_t* read) {
    const auto device = Devices().Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if (read == nullptr || (buffer == nullptr && count != 0) || count > INT_MAX) {
        return FT_INVALID_PARAMETER;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    const std::uint64_t deadline = g_api->nowMs() + device->readTimeoutMs;
    std::uint32_t received = 0;
    while (received < count && !device->held.empty()) {
        bytes[received++] = device->held.front();
        device->held.pop_front();
    }
    while (received < count) {
        const std::uint32_t wanted = count - received;
        const std::uint64_t now = g_api->nowMs();
        const int result = ReadTransfer(*device, bytes + received, static_cast<int>(wanted),
                                        deadline > now ? deadline - now : 0);
        if (result < 0 || static_cast<std::uint32_t>(result) > wanted) {
            *read = received;
            return FT_IO_ERROR;
        }
        received += static_cast<std::uint32_t>(result);
        if (received == count || g_api->nowMs() >= deadline) {
            break;
        }
        if (result == 0) {
            g_api->sleepMs(1);
        }
    }
    *read = received;
    return FT_OK;
}

// The receive side: libftdi1's tciflush where it has one, else polls until the chip has nothing
// left. The transmit side needs nothing: every write waits until its bytes are sent.
FT_STATUS D2XX_CALL Purge(FT_HANDLE handle, std::uint32_t mask) {
    const auto device = Devices().Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if ((mask & FT_PURGE_RX) == 0) {
        return FT_OK;
    }
    device->held.clear();
    if (g_api->flushReceived != nullptr) {
        return g_api->flushReceived(device->context()) < 0 ? FT_IO_ERROR : FT_OK;
    }
    std::array<unsigned char, 64> scratch{};
    for (int poll = 0; poll < kMaxDrainPolls; ++poll) {
        const int result = ReadTransfer(*device, scratch.data(), static_cast<int>(scratch.size()),
                                        kPollTransferMs);
        if (result < 0) {
            return FT_IO_ERROR;
        }
        if (result == 0) {
            break;
        }
    }
    return FT_OK;
}

// What has arrived: libftdi1 cannot say without reading, so the bytes read to find out are held
// for the next read.
FT_STATUS D2XX_CALL GetQueueStatus(FT_HANDLE handle, std::uint32_t* received) {
    const auto device = Devices().Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if (received == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    std::array<unsigned char, 64> scratch{};
    const int result =
        ReadTransfer(*device, scratch.data(), static_cast<int>(scratch.size()), kPollTransferMs);
    if (result < 0) {
        return FT_IO_ERROR;
    }
    device->held.insert(device->held.end(), scratch.begin(),
                        scratch.begin() + std::min<int>(result, static_cast<int>(scratch.size())));
    *received = static_cast<std::uint32_t>(device->held.size());
    return FT_OK;
}

// libftdi1 answers -1 for a value outside 1 to 255 and other negative codes for USB failures.
FT_STATUS LatencyResult(int result) {
    if (result == -1) {
        return FT_INVALID_PARAMETER;
    }
    return result < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS D2XX_CALL SetLatencyTimer(FT_HANDLE handle, std::uint8_t milliseconds) {
    const auto device = Devices().Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    return LatencyResult(g_api->setLatencyTimer(device->context(), milliseconds));
}

FT_STATUS D2XX_CALL GetLatencyTimer(FT_HANDLE handle, std::uint8_t* milliseconds) {
    const auto device = Devices().Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if (milliseconds == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    unsigned char value = 0;
    const FT_STATUS status = LatencyResult(g_api->getLatencyTimer(device->context(), &value));
    if (status == FT_OK) {
        *milliseconds = value;
    }
    return status;
}

FT_STATUS D2XX_CALL Close(FT_HANDLE handle) {
    return Devices().Remove(handle) ? FT_OK : FT_INVALID_HANDLE;
}

}  // namespace

void Install(const Api* api) {
    g_api = api;
}

D2xxDriver Driver() {
    return {ListDevices,
            OpenEx,
            SetBaudRate,
            SetDataCharacteristics,
            SetTimeouts,
            Write,
            Read,
            Close,
            Purge,
            GetQueueStatus,
            g_api->setLatencyTimer != nullptr ? SetLatencyTimer : nullptr,
            g_api->getLatencyTimer != nullptr ? GetLatencyTimer : nullptr};
}

}  // namespace rfenc::pendrel::ftdi
