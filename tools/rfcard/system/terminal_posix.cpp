// SPDX-License-Identifier: MIT
#include <unistd.h>

#include "tools/rfcard/system/terminal.h"

namespace rfcard {

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

void UseByteExactStandardStreams() {}  // POSIX streams are byte-exact

}  // namespace rfcard
