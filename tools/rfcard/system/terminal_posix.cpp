// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <iostream>

#include "platform/posix/standard_streams.h"
#include "tools/rfcard/system/terminal.h"

namespace rfcard {

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

void KeepStandardStreamsOurs() {
    const auto found = rfenc::os::posix::EnsureStandardStreamsOpen();
    if (found.outputWasClosed) {
        std::cout.setstate(std::ios::badbit);
    }
    if (found.errorWasClosed) {
        std::cerr.setstate(std::ios::badbit);
    }
}

void UseByteExactStandardStreams() {}  // POSIX streams are byte-exact

}  // namespace rfcard
