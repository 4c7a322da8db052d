// SPDX-License-Identifier: MIT
// libftd2xx-emu.so: a D2XX-compatible driver library whose one device is the emulated USB
// encoder. Only the FT_ functions below are exported (see d2xx_emu.map).
//
// Environment:
//   RFENC_EMU_DEVICES  comma-separated serial numbers to list, each optionally followed by
//                      :noopen, :nobaud, :nodata or :nolatency to make that step fail, or
//                      :latency2 for a driver that takes a latency timer of 2 to 255 ms only, as
//                      FTDI's D2XX driver does (default RFQ9EMU1)
//   RFENC_EMU_CARD     raw 1024-byte card image, loaded at open, saved after each block write
//                      and at close
//   RFENC_EMU_NO_CARD  1: no card in the field
//   RFENC_EMU_FIELD    a field file (card_field.h) naming the card in the field, read at every
//                      card detection; when set, RFENC_EMU_CARD and RFENC_EMU_NO_CARD are not used
//   RFENC_EMU_FAULTS   fault list (emulator/faults.h)
//   RFENC_EMU_PACING   1: line time both ways at 57600 baud and the chip's latency timer
//   RFENC_EMU_STATE    file rewritten after each request with the encoder's visible state
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "emulator/card_field.h"
#include "emulator/card_file.h"
#include "emulator/usb_link.h"
#include "platform/d2xx.h"

namespace rfenc::emu {
namespace {

constexpr std::size_t kMaxSerialLength = 15;  // the host's buffers hold 16 bytes

struct ListedDevice {
    std::string serial;
    bool failOpen = false;
    bool failBaud = false;
    bool failData = false;
    bool failLatency = false;
    bool latencyFromTwo = false;  // FT_SetLatencyTimer refuses 1 ms, as FTDI's driver does
};

// The encoder behind one listed serial number. It outlives the host's handles, as a real device
// does: a reply still on its way when the host closes the handle comes in after the next open,
// and the encoder keeps its session (keys, authentication, reply count). It is made anew when an
// open finds the emulator's settings (faults, card, pacing, ...) changed.
struct Device {
    Device(ListedDevice device, std::string card, std::shared_ptr<FollowedField> followed,
           std::string state, std::string settingsText, UsbEncoderCore core, bool pacing)
        : listed(std::move(device)),
          cardFile(std::move(card)),
          field(std::move(followed)),
          stateFile(std::move(state)),
          settings(std::move(settingsText)),
          link(std::move(core), pacing) {}

    ListedDevice listed;
    std::string cardFile;
    std::shared_ptr<FollowedField> field;  // null unless RFENC_EMU_FIELD names one
    std::string stateFile;
    std::string settings;
    UsbLink link;
    bool open = false;
};

// One open of a device: the handle the host holds.
struct Session {
    std::shared_ptr<Device> device;
};

// An unset variable and an empty one look the same to the callers.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void Complain(const std::string& text) {
    std::fprintf(stderr, "libftd2xx-emu: %s\n", text.c_str());
}

std::vector<ListedDevice> ListedDevices() {
    std::string text = Env("RFENC_EMU_DEVICES");
    if (text.empty()) {
        text = "RFQ9EMU1";
    }
    std::vector<ListedDevice> devices;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        ListedDevice device;
        std::size_t colon = item.find(':');
        device.serial = std::string(item.substr(0, colon));
        std::string_view flag = colon == std::string_view::npos ? "" : item.substr(colon + 1);
        device.failOpen = flag == "noopen";
        device.failBaud = flag == "nobaud";
        device.failData = flag == "nodata";
        device.failLatency = flag == "nolatency";
        device.latencyFromTwo = flag == "latency2";
        bool flagKnown = flag.empty() || device.failOpen || device.failBaud || device.failData ||
                         device.failLatency || device.latencyFromTwo;
        if (device.serial.empty() || device.serial.size() > kMaxSerialLength || !flagKnown) {
            Complain("ignoring device entry '" + std::string(item) +
                     "' (serial of 1 to 15 characters, flag noopen, nobaud, nodata, nolatency or "
                     "latency2)");
            continue;
        }
        devices.push_back(device);
    }
    return devices;
}

// The card lives here between devices when no card file is named.
std::mutex g_mutex;
std::optional<Card> g_memoryCard;
std::map<std::string, std::shared_ptr<Device>> g_devices;  // by serial number
std::map<void*, std::shared_ptr<Session>> g_open;          // by handle

std::shared_ptr<Device> Find(FT_HANDLE handle) {
    std::lock_guard lock(g_mutex);
    auto it = g_open.find(handle);
    return it == g_open.end() ? nullptr : it->second->device;
}

void KeepCard(Device& device, const Card& card) {
    if (device.field) {
        const std::string cardFile = device.field->CardFile();
        std::string error;
        if (!cardFile.empty() && !SaveCardFile(cardFile, card, &error)) {
            Complain(error);
        }
        return;
    }
    if (device.cardFile.empty()) {
        std::lock_guard lock(g_mutex);
        g_memoryCard = card;
        return;
    }
    std::string error;
    if (!SaveCardFile(device.cardFile, card, &error)) {
        Complain(error);
    }
}

void WriteState(Device& device) {
    if (device.stateFile.empty()) {
        return;
    }
    std::string text = "serial=" + device.listed.serial + "\n" + device.link.StateText();
    std::string error;
    if (!WriteFileAtomically(
            device.stateFile,
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), &error)) {
        Complain(error);
    }
}

FT_STATUS Open(const char* serial, FT_HANDLE* handle) {
    ListedDevice listed;
    bool found = false;
    for (const ListedDevice& device : ListedDevices()) {
        if (device.serial == serial) {
            listed = device;
            found = true;
            break;
        }
    }
    if (!found) {
        return FT_DEVICE_NOT_FOUND;
    }
    if (listed.failOpen) {
        return FT_DEVICE_NOT_OPENED;
    }
    std::string error;
    auto faults = FaultPlan::Parse(Env("RFENC_EMU_FAULTS"), &error);
    if (!faults) {
        Complain("RFENC_EMU_FAULTS: " + error);
        return FT_DEVICE_NOT_OPENED;
    }
    const std::string fieldFile = Env("RFENC_EMU_FIELD");
    std::string cardFile = fieldFile.empty() ? Env("RFENC_EMU_CARD") : std::string();
    std::optional<Card> card;
    if (!cardFile.empty()) {
        card = LoadOrCreateCard(cardFile, &error);
        if (!card) {
            Complain(error);
            return FT_DEVICE_NOT_OPENED;
        }
    }
    const bool pacing = Env("RFENC_EMU_PACING") == "1";
    const std::string noCard = Env("RFENC_EMU_NO_CARD");
    const std::string stateFile = Env("RFENC_EMU_STATE");
    const std::string settings = Env("RFENC_EMU_FAULTS") + '\n' + cardFile + '\n' + noCard + '\n' +
                                 (pacing ? "1" : "0") + '\n' + stateFile + '\n' + fieldFile;
    std::lock_guard lock(g_mutex);
    std::shared_ptr<Device>& device = g_devices[listed.serial];
    if (device && device->open) {
        return FT_DEVICE_NOT_OPENED;  // one open at a time, as with the real driver
    }
    if (!device || device->settings != settings) {
        if (!card) {
            card = g_memoryCard.value_or(Card::New());
        }
        Encoder encoder(*card);
        encoder.SetCardPresent(noCard != "1");
        std::shared_ptr<FollowedField> followed;
        if (!fieldFile.empty()) {
            followed = std::make_shared<FollowedField>(fieldFile);
            // Inside a request, with the link locked; saves read the card file after it.
            const auto follow = [followed](Encoder& detecting) {
                std::string problem;
                followed->Follow(detecting, &problem);
                if (!problem.empty()) {
                    Complain(problem);
                }
            };
            follow(encoder);
            encoder.OnDetect(follow);
        }
        device = std::make_shared<Device>(listed, cardFile, followed, stateFile, settings,
                                          UsbEncoderCore(encoder, *faults), pacing);
    }
    device->listed = listed;  // the driver-side failure flags are read at every open
    device->open = true;
    device->link.HostOpened();
    auto session = std::make_shared<Session>(Session{device});
    *handle = session.get();
    g_open.emplace(session.get(), session);
    return FT_OK;
}

}  // namespace
}  // namespace rfenc::emu

using namespace rfenc::emu;

// On Windows the export list (emulator/windows/ftd2xx.def) names the exports and their ordinals.
#ifdef _WIN32
#define RFENC_D2XX_EXPORT extern "C"
#else
#define RFENC_D2XX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Has three forms, chosen by flags: the number of devices, one serial by index, or all serials.
// What arg1 and arg2 mean depends on the form.
RFENC_D2XX_EXPORT FT_STATUS D2XX_CALL FT_ListDevices(void* arg1, void* arg2, uint32_t flags) {
    const auto devices = ListedDevices();
    const auto count = static_cast<uint32_t>(devices.size());
    // Tested first because this form needs no FT_OPEN_BY_ flag in the low byte.
    if ((flags & FT_LIST_NUMBER_ONLY) != 0) {
        if (arg1 == nullptr) {
            return FT_INVALID_PARAMETER;
        }
        *static_cast<uint32_t*>(arg1) = count;
        return FT_OK;
    }
    if ((flags & 0xFFu) != FT_OPEN_BY_SERIAL_NUMBER) {
        return FT_INVALID_PARAMETER;  // only serial numbers are listed
    }
    if ((flags & FT_LIST_BY_INDEX) != 0) {
        // In this form arg1 is the index itself, passed as a pointer value; it must not be
        // dereferenced.
        auto index = reinterpret_cast<std::uintptr_t>(arg1);
        if (arg2 == nullptr || index >= devices.size()) {
            return FT_INVALID_PARAMETER;
        }
        // The caller's buffer must hold 16 bytes: up to 15 characters and the terminator.
        std::strcpy(static_cast<char*>(arg2), devices[index].serial.c_str());
        return FT_OK;
    }
    if ((flags & FT_LIST_ALL) == 0 || arg1 == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    auto** buffers = static_cast<char**>(arg1);
    uint32_t written = 0;
    // The caller's array ends with a null entry; never write past it.
    for (; written < count && buffers[written] != nullptr; ++written) {
        std::strcpy(buffers[written], devices[written].serial.c_str());
    }
    // The number of serials copied, which is below the number of devices when the caller's array
    // is shorter: two buffers and a null entry give 2 even with three devices listed.
    if (arg2 != nullptr) {
        *static_cast<uint32_t*>(arg2) = written;
    }
    return FT_OK;
}

// Flags must be exactly the serial number form; opening by description or location is refused.
RFENC_D2XX_EXPORT FT_STATUS D2XX_CALL FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
    if (arg == nullptr || handle == nullptr || flags != FT_OPEN_BY_SERIAL_NUMBER) {
        return FT_INVALID_PARAMETER;
    }
    return Open(static_cast<const char*>(arg), handle);
}

// The handle is checked before the :nobaud failure, and a failing call leaves the link's baud rate
// as it was. FT_SetDataCharacteristics and FT_SetLatencyTimer follow the same order.
RFENC_D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetBaudRate(FT_HANDLE handle, uint32_t baud) {
    auto device = Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if (device->listed.failBaud) {
        return FT_IO_ERROR;
    }
    device->link.SetBaudRate(baud);
    return FT_OK;
}

RFENC_D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetDataCharacteristics(FT_HANDLE handle,
                                                                uint8_t wordLength,
                                                                uint8_t stopBits, uint8_t parity) {
    auto device = Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if (device->listed.failData) {
        return FT_IO_ERROR;
    }
    device->link.SetDataCharacteristics(wordLength, stopBits, parity);
    return FT_OK;
}

// No device flag makes this step fail; only an unknown handle does.
RFENC_D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, uint32_t readTimeoutMs,
                                                     uint32_t writeTimeoutMs) {
    auto device = Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    device->link.SetTimeouts(readTimeoutMs, writeTimeoutMs);
    return FT_OK;
}

// Hands the bytes to the link, then stores what they changed before returning, so the host finds
// card and state files up to date after each write.
RFENC_D2XX_EXPORT FT_STATUS D2XX_CALL FT_Write(FT_HANDLE handle, void* buffer, uint32_t count,
                                               uint32_t* written) {
    auto device = Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    // A null buffer is accepted for an empty write, as in FT_Read.
    if (buffer == nullptr && count > 0) {
        return FT_INVALID_PARAMETER;
    }
    // The link takes all bytes at once, so a partial write is never reported.
    device->link.Write(std::span(static_cast<const std::uint8_t*>(buffer), count));
    if (written != nullptr) {
        *written = count;
    }
    // Gives a card only when there is a changed one to keep, so most requests leave the card file
    // alone.
    if (auto card = device->link.TakeWrittenCard()) {
        KeepCard(*device, *card);
    }
    // Done after each write, even one that carries only part of a request.
    WriteState(*device);
    return FT_OK;
}

RFENC_D2XX_EXPORT FT_STATUS D2XX_CALL FT_Read(FT_HANDLE handle, void* buffer, uint32_t count,
                                              uint32_t* read) {
    auto device = Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    // Unlike the count in FT_Write, read is required: a short read also returns FT_OK, so the
    // count is the only sign of it.
    if ((buffer == nullptr && count > 0) || read == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    *read = static_cast<uint32_t>(device->link.Read(static_cast<std::uint8_t*>(buffer), count));
    return FT_OK;
}

RFENC_D2XX_EXPORT FT_STATUS D2XX_CALL FT_Purge(FT_HANDLE handle, uint32_t mask) {
    auto device = Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    // Only the receive side has a queue to empty. FT_PURGE_TX is accepted and changes nothing,
    // because FT_Write has already passed its bytes on.
    if ((mask & FT_PURGE_RX) != 0) {
        device->link.PurgeReceived();
    }
    return FT_OK;
}

// Reports how many bytes wait to be read, without taking them.
RFENC_D2XX_EXPORT FT_STATUS D2XX_CALL FT_GetQueueStatus(FT_HANDLE handle, uint32_t* received) {
    auto device = Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if (received == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    *received = static_cast<uint32_t>(device->link.Waiting());
    return FT_OK;
}

RFENC_D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetLatencyTimer(FT_HANDLE handle, uint8_t milliseconds) {
    auto device = Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if (device->listed.failLatency) {
        return FT_IO_ERROR;
    }
    if (device->listed.latencyFromTwo && milliseconds < 2) {
        return FT_INVALID_PARAMETER;
    }
    return device->link.SetLatencyTimer(milliseconds) ? FT_OK : FT_INVALID_PARAMETER;
}

// Works on a :nolatency device too; the flag only makes setting the timer fail.
RFENC_D2XX_EXPORT FT_STATUS D2XX_CALL FT_GetLatencyTimer(FT_HANDLE handle, uint8_t* milliseconds) {
    auto device = Find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if (milliseconds == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    *milliseconds = device->link.LatencyTimer();
    return FT_OK;
}

RFENC_D2XX_EXPORT FT_STATUS D2XX_CALL FT_Close(FT_HANDLE handle) {
    std::shared_ptr<Device> device;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_open.find(handle);
        if (it == g_open.end()) {
            return FT_INVALID_HANDLE;
        }
        device = it->second->device;
        g_open.erase(it);
        device->open = false;
    }
    // What had reached the host goes with the handle; the encoder goes on.
    device->link.HostClosed();
    KeepCard(*device, device->link.CurrentCard());
    return FT_OK;
}

// The exports must keep the driver's signatures exactly.
static_assert(std::is_same_v<decltype(&FT_ListDevices), FT_ListDevices_t>);
// Functions with C linkage are found by name alone, so a wrong parameter type would go unnoticed
// at load time; these checks turn it into a build error. A newly exported function needs its own
// line here.
static_assert(std::is_same_v<decltype(&FT_OpenEx), FT_OpenEx_t>);
static_assert(std::is_same_v<decltype(&FT_SetBaudRate), FT_SetBaudRate_t>);
static_assert(std::is_same_v<decltype(&FT_SetDataCharacteristics), FT_SetDataCharacteristics_t>);
static_assert(std::is_same_v<decltype(&FT_SetTimeouts), FT_SetTimeouts_t>);
static_assert(std::is_same_v<decltype(&FT_Write), FT_Write_t>);
static_assert(std::is_same_v<decltype(&FT_Read), FT_Read_t>);
static_assert(std::is_same_v<decltype(&FT_Close), FT_Close_t>);
static_assert(std::is_same_v<decltype(&FT_Purge), FT_Purge_t>);
static_assert(std::is_same_v<decltype(&FT_GetQueueStatus), FT_GetQueueStatus_t>);
static_assert(std::is_same_v<decltype(&FT_SetLatencyTimer), FT_SetLatencyTimer_t>);
static_assert(std::is_same_v<decltype(&FT_GetLatencyTimer), FT_GetLatencyTimer_t>);
