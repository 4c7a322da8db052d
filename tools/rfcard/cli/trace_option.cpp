// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/trace_option.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rfcard {

void EnableTrace(const CommandLine& line, Output& output) {
    if (!line.trace) {
        return;
    }
    if (*line.trace != kTraceToStderr) {
        // Made here as the libraries make it (appended to, created 0600), so a file that cannot be
        // written is reported instead of being dropped unseen.
        const int fd = open(line.trace->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            output.Note("cannot write the trace to " + *line.trace + ": " + std::strerror(errno) +
                        "; running without it");
            return;
        }
        close(fd);
    }
    setenv("RFENC_TRACE", line.trace->c_str(), 1);
}

}  // namespace rfcard
