// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/trace_option.h"

#include "tools/cardkit/text/environment.h"
#include "tools/cardkit/text/file_io.h"

namespace rfcard {

void EnableTrace(const CommandLine& line, Output& output) {
    if (!line.trace) {
        return;
    }
    if (*line.trace != kTraceToStderr) {
        // Made here as the libraries make it (appended to, created 0600), so a file that cannot be
        // written is reported instead of being dropped unseen.
        if (const auto problem = cardkit::AppendableFileProblem(*line.trace)) {
            output.Note("cannot write the trace to " + *line.trace + ": " + *problem +
                        "; running without it");
            return;
        }
    }
    cardkit::SetEnvironmentValue("RFENC_TRACE", *line.trace);
}

}  // namespace rfcard
