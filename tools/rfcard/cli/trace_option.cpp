// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/trace_option.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rfcard {

namespace {

constexpr char kStderr[] = "stderr";

bool NamesTraceFile(const std::string& next, bool commandGiven) {
    if (next.empty() || next[0] == '-') {
        return false;
    }
    if (!commandGiven) {
        return CommandFromName(next) == Command::kNone;
    }
    return next.find_first_of("/.") != std::string::npos;
}

}  // namespace

std::optional<std::string> TakeTraceOption(const std::vector<std::string>& args, std::size_t* index,
                                           CommandLine* line) {
    const std::string& arg = args[*index];
    if (const auto equals = arg.find('='); equals != std::string::npos) {
        const std::string file = arg.substr(equals + 1);
        if (file.empty()) {
            return std::string("--trace= needs a file name (or --trace alone for stderr)");
        }
        line->trace = file;
        return std::nullopt;
    }
    const bool commandGiven = line->command != Command::kNone;
    if (*index + 1 < args.size() && NamesTraceFile(args[*index + 1], commandGiven)) {
        line->trace = args[++*index];
    } else {
        line->trace = kStderr;
    }
    return std::nullopt;
}

void EnableTrace(const CommandLine& line, Output& output) {
    if (!line.trace) {
        return;
    }
    if (*line.trace != kStderr) {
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
