// The one link state of the library: corvex drives a single encoder at a time, and every
// operation works on this record whatever ReaderHandle the host passes.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace rfenc::corvex {

struct PortContext {
    os::Handle port;            // the open COM port; null while the link is closed
    os::OVERLAPPED overlapped;  // the one record shared by every read and write
    std::int32_t isOpen;        // 1 while the link is open
};

// Closed at load: the record is zero-initialised before any code of the library runs.
extern constinit PortContext gPortContext;

inline bool LinkIsOpen() {
    return gPortContext.isOpen != 0;
}

}  // namespace rfenc::corvex
