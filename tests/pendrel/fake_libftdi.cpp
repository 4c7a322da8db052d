// SPDX-License-Identifier: MIT
#include "tests/pendrel/fake_libftdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace rfenc::pendrel::fake_libftdi {

using ftdi::Context;
using ftdi::DeviceList;
using ftdi::UsbDevice;

// Plays libftdi1 for the backend: the functions below fill an ftdi::Api, and Reset installs that
// table over fresh state. They share g_usb, which a test loads with devices, errors and timed
// arrivals and later inspects for what was asked. Device and context pointers are casts of
// addresses inside g_usb, so the devices vector must not change while the backend holds one. Reads
// do not wait; time moves when the backend calls Sleep or a test sets nowMs.
FakeUsb g_usb;

namespace {

FakeUsb::Device* DeviceOf(UsbDevice* dev) {
    return reinterpret_cast<FakeUsb::Device*>(dev);
}

Context* NewContext() {
    if (g_usb.contextFails) {
        return nullptr;
    }
    ++g_usb.liveContexts;
    // The slot is a real ContextHead because the transfers read their time-outs back from it.
    // Slots are reused in turn without being cleared: the 65th context gets slot 0 again, so no
    // more than 64 may be alive at once.
    return reinterpret_cast<Context*>(&g_usb.contexts[g_usb.nextContext++ % g_usb.contexts.size()]);
}

void FreeContext(Context*) {
    --g_usb.liveContexts;
}

int FindAll(Context*, DeviceList** list, int vendor, int product) {
    // Zero for both asks libftdi1 for its default FTDI ids.
    EXPECT_EQ(vendor, 0);
    EXPECT_EQ(product, 0);
    *list = nullptr;
    if (g_usb.findFails) {
        return -3;
    }
    // Walking backwards while prepending leaves the list in the order of devices.
    for (auto it = g_usb.devices.rbegin(); it != g_usb.devices.rend(); ++it) {
        *list = new DeviceList{*list, reinterpret_cast<UsbDevice*>(&*it)};
    }
    // An empty result counts too, so the backend has to free that list as well.
    ++g_usb.liveLists;
    return static_cast<int>(g_usb.devices.size());
}

void FreeList(DeviceList** list) {
    // A failed search counted no list, so freeing its null must not lower the count. The null of
    // an empty but successful search goes on and does lower it.
    if (*list == nullptr && g_usb.findFails) {
        return;
    }
    for (DeviceList* entry = *list; entry != nullptr;) {
        DeviceList* next = entry->next;
        delete entry;
        entry = next;
    }
    *list = nullptr;
    --g_usb.liveLists;
}

int GetStrings(Context*, UsbDevice* dev, char* manufacturer, int, char* description, int,
               char* serial, int serialSize) {
    EXPECT_EQ(manufacturer, nullptr);
    EXPECT_EQ(description, nullptr);
    const FakeUsb::Device* device = DeviceOf(dev);
    if (!device->stringsReadable) {
        return -4;
    }
    // snprintf cuts a long serial to serialSize - 1 characters and ends it with a null.
    std::snprintf(serial, static_cast<std::size_t>(serialSize), "%s", device->serial.c_str());
    return 0;
}

int OpenDevice(Context*, UsbDevice* dev) {
    const FakeUsb::Device* device = DeviceOf(dev);
    if (!device->opens) {
        return -8;
    }
    // Keeps the full serial, even if the backend was asked for a shortened one.
    g_usb.opened.push_back(device->serial);
    return 0;
}

int CloseDevice(Context*) {
    ++g_usb.closes;
    return 0;
}

int SetBaudrate(Context*, int baud) {
    g_usb.baud = baud;
    return 0;
}

int SetLineProperty(Context*, int bits, int stop, int parity) {
    g_usb.line = {bits, stop, parity};
    return 0;
}

ftdi::ContextHead* HeadOf(Context* context) {
    return reinterpret_cast<ftdi::ContextHead*>(context);
}

int WriteData(Context* context, const unsigned char* data, int size) {
    // Noted before the error check, so failed transfers leave their time-out too.
    g_usb.writeTransferTimeouts.push_back(HeadOf(context)->usbWriteTimeout);
    if (g_usb.writeError != 0) {
        return g_usb.writeError;
    }
    g_usb.written.insert(g_usb.written.end(), data, data + size);
    return size;
}

// Hands out the bytes that have arrived by now, at most `size`.
int ReadData(Context* context, unsigned char* data, int size) {
    g_usb.readTransferTimeouts.push_back(HeadOf(context)->usbReadTimeout);
    // On a virtual clock a loop that polls without sleeping would run for ever; this turns it into
    // a test failure.
    if (++g_usb.readCalls > 1'000'000) {
        ADD_FAILURE() << "read loop does not end";
        return -1;
    }
    if (g_usb.readError != 0) {
        return g_usb.readError;
    }
    int delivered = 0;
    while (delivered < size && !g_usb.arrivals.empty() &&
           g_usb.arrivals.front().atMs <= g_usb.nowMs) {
        Bytes& bytes = g_usb.arrivals.front().bytes;
        // With size 17 and chunks of 10 and 7 due, the loop takes 10, then 7. A chunk larger than
        // the room left is split, and its rest stays at the front.
        const auto take =
            std::min<std::size_t>(static_cast<std::size_t>(size - delivered), bytes.size());
        std::memcpy(data + delivered, bytes.data(), take);
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        delivered += static_cast<int>(take);
        if (bytes.empty()) {
            g_usb.arrivals.pop_front();
        }
    }
    return delivered;
}

// Drops what has arrived by now.
int FlushReceived(Context*) {
    ++g_usb.flushes;
    while (!g_usb.arrivals.empty() && g_usb.arrivals.front().atMs <= g_usb.nowMs) {
        g_usb.arrivals.pop_front();
    }
    return 0;
}

// As libftdi1 does: -1 for a value outside 1 to 255.
int SetLatencyTimer(Context*, unsigned char milliseconds) {
    // A scripted error wins over the range check below.
    if (g_usb.latencyError != 0) {
        return g_usb.latencyError;
    }
    // The parameter type already caps the value at 255, so 0 is the one value left to refuse.
    if (milliseconds < 1) {
        return -1;
    }
    g_usb.latencyMs = milliseconds;
    return 0;
}

int GetLatencyTimer(Context*, unsigned char* milliseconds) {
    if (g_usb.latencyError != 0) {
        return g_usb.latencyError;
    }
    *milliseconds = static_cast<unsigned char>(g_usb.latencyMs);
    return 0;
}

std::uint64_t Now() {
    return g_usb.nowMs;
}
// Moving the clock is what makes later arrivals fall due.
void Sleep(std::uint32_t ms) {
    g_usb.nowMs += ms;
}

}  // namespace

// The initialisers are positional, so their order must follow the members of ftdi::Api.
ftdi::Api FullApi() {
    return ftdi::Api{NewContext,     FreeContext,   FindAll,     FreeList,        GetStrings,
                     OpenDevice,     CloseDevice,   SetBaudrate, SetLineProperty, WriteData,
                     ReadData,       FlushReceived, Now,         Sleep,           SetLatencyTimer,
                     GetLatencyTimer};
}

ftdi::Api g_api = FullApi();

void Reset() {
    g_usb = FakeUsb{};
    // Brings back operations that the previous test set to null.
    g_api = FullApi();
    ftdi::Install(&g_api);
}

}  // namespace rfenc::pendrel::fake_libftdi
