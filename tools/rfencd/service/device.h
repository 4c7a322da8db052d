// SPDX-License-Identifier: MIT
// The encoder a worker owns: the library that drives it (and, with `emulate`, the built-in
// emulator standing in for it), opened and closed by the worker alone. Tests put a device of
// their own in its place through a DeviceSource.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tools/cardkit/library/card_library.h"
#include "tools/cardkit/library/fault.h"
#include "tools/rfencd/core/settings.h"

namespace rfencd {

class EncoderDevice {
  public:
    virtual ~EncoderDevice() = default;
    virtual cardkit::CardLibrary& Library() = 0;
    // The library's rf_init (corvex: on COM<port>; pendrel: the USB encoder).
    virtual cardkit::Outcome Open() = 0;
    virtual void Close() = 0;
};

// Loads an encoder's library (and starts its emulator); sends nothing. Null with the problem when
// the library or the emulator is not there.
using DeviceSource = std::function<std::unique_ptr<EncoderDevice>(const EncoderSettings& settings,
                                                                  cardkit::Problem* problem)>;

// The real thing: cardkit::Encoder::Load with the encoder's settings.
std::unique_ptr<EncoderDevice> LoadEncoderDevice(const EncoderSettings& settings,
                                                 cardkit::Problem* problem);

}  // namespace rfencd
