// SPDX-License-Identifier: MIT
// The driver's line error counters (Linux TIOCGICOUNT), turned into ClearCommError bits.
//
// Only real UARTs keep these counters; on a pseudo-terminal or another system the port does
// without, and errors are known only from the marks in the received data.
#pragma once

#include "platform/os.h"

namespace rfenc::os::posix {

struct LineCounts {
    int frame = 0;
    int parity = 0;
    int breaks = 0;
    int overrun = 0;     // the UART's receive register overflowed
    int bufOverrun = 0;  // the driver's input buffer overflowed
};

// CE_ bits for every counter that grew from `before` to `after`.
DWORD ErrorsBetween(const LineCounts& before, const LineCounts& after);

class LineCounters {
  public:
    // Reads the counters of `fd` as the baseline; tells whether the device keeps them.
    bool Start(int fd);
    bool supported() const { return supported_; }
    // CE_ bits for the errors counted since the previous call (0 when unsupported).
    DWORD NewErrors(int fd);

  private:
    bool supported_ = false;
    LineCounts last_;
};

}  // namespace rfenc::os::posix
