// SPDX-License-Identifier: MIT
// Our own D2XX driver over libftdi1, for Linux machines without FTDI's libftd2xx.
//
// It keeps the part of the D2XX contract the library relies on: listing by serial-number strings
// (as many as the caller's null-terminated pointer array holds, 16-byte buffers, at most 15
// characters), opening by serial number, baud rate, data characteristics with D2XX codes, and a
// read that waits until its time-out and then reports success with whatever bytes arrived. The
// D2XX time-outs bound libftdi1's USB transfers too, so no single transfer outlasts them. A read
// time-out of 0 means a single poll. It also offers the receive purge, the queue status and the
// chip's latency timer.
//
// libftdi1 is reached only through the function table below, so the logic runs without USB in the
// tests and libpendrel.so loads on machines without libftdi1.
#pragma once

#include <cstdint>

#include "pendrel/driver.h"

namespace rfenc::pendrel::ftdi {

// libftdi1's own types, only ever handled through pointers.
struct Context;      // struct ftdi_context
struct UsbDevice;    // struct libusb_device
struct DeviceList {  // struct ftdi_device_list
    DeviceList* next;
    UsbDevice* dev;
};

// The start of struct ftdi_context as libftdi1's public header lays it out: the libusb context
// and device handle, then the time-outs in milliseconds of each USB read and write transfer (0
// would mean no time-out at all).
struct ContextHead {
    void* usbContext;
    void* usbDevice;
    int usbReadTimeout;
    int usbWriteTimeout;
};

// The libftdi1 functions used (the enum arguments of ftdi_set_line_property are int-sized), and
// the clock the read time-out runs on.
struct Api {
    Context* (*newContext)();                                         // ftdi_new
    void (*freeContext)(Context*);                                    // ftdi_free
    int (*findAll)(Context*, DeviceList**, int vendor, int product);  // ftdi_usb_find_all
    void (*freeList)(DeviceList**);                                   // ftdi_list_free
    int (*getStrings)(Context*, UsbDevice*, char* manufacturer, int manufacturerSize,
                      char* description, int descriptionSize, char* serial,
                      int serialSize);                                     // ftdi_usb_get_strings
    int (*openDevice)(Context*, UsbDevice*);                               // ftdi_usb_open_dev
    int (*closeDevice)(Context*);                                          // ftdi_usb_close
    int (*setBaudrate)(Context*, int baud);                                // ftdi_set_baudrate
    int (*setLineProperty)(Context*, int bits, int stopBits, int parity);  // ftdi_set_line_property
    int (*writeData)(Context*, const unsigned char* data, int size);       // ftdi_write_data
    int (*readData)(Context*, unsigned char* data, int size);              // ftdi_read_data
    int (*flushReceived)(Context*);  // ftdi_tciflush; null in libftdi1 before 1.5
    std::uint64_t (*nowMs)();        // monotonic milliseconds
    void (*sleepMs)(std::uint32_t milliseconds);
    // Optional: null where libftdi1 lacks them; the driver then offers no latency timer.
    int (*setLatencyTimer)(Context*, unsigned char milliseconds);   // ftdi_set_latency_timer
    int (*getLatencyTimer)(Context*, unsigned char* milliseconds);  // ftdi_get_latency_timer
};

// Makes the backend call `api` from now on; the table must outlive every call.
void Install(const Api* api);

// The D2XX operations implemented over the installed table (purge and queue status included; the
// latency timer when the table has it).
D2xxDriver Driver();

}  // namespace rfenc::pendrel::ftdi
