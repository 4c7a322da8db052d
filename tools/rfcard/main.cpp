// SPDX-License-Identifier: MIT
// rfcard: a command-line host of the encoder libraries.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tools/rfcard/cli/command_line.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/cli/output.h"
#include "tools/rfcard/cli/version.h"
#include "tools/rfcard/commands/command_table.h"
#include "tools/rfcard/commands/run_command.h"

#ifndef _WIN32
#include "platform/posix/standard_streams.h"
#endif

namespace {

// A standard stream that was closed gets /dev/null before anything is opened, so that no file and
// no serial port takes its number; what the command would write there is lost, so the stream is
// marked failed and the command ends with exit 9 instead of writing into /dev/null.
void KeepStandardStreamsOurs() {
#ifndef _WIN32
    const auto found = rfenc::os::posix::EnsureStandardStreamsOpen();
    if (found.outputWasClosed) {
        std::cout.setstate(std::ios::badbit);
    }
    if (found.errorWasClosed) {
        std::cerr.setstate(std::ios::badbit);
    }
#endif
}

}  // namespace

int main(int argc, char** argv) {
    KeepStandardStreamsOurs();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const rfcard::ParseOutcome parsed = rfcard::ParseCommandLine(args);
    int code = rfcard::kExitUsage;
    if (!parsed.line) {
        rfcard::ReportUsageError(parsed, std::cout, std::cerr);
    } else if (parsed.line->version) {
        code = rfcard::ShowVersion(std::cout);
    } else {
        const rfcard::RunContext context{
            std::cout, std::cerr, isatty(STDERR_FILENO) == 1,
            [](const char* name) -> const char* { return std::getenv(name); }};
        code = rfcard::RunCommand(*parsed.line, context);
    }
    // Output that could not be written (a full disk, a closed pipe) is a failure, not success.
    std::cout.flush();
    std::cerr.flush();
    const bool lost = !std::cout || !std::cerr || std::fflush(stdout) != 0 || std::ferror(stdout) ||
                      std::fflush(stderr) != 0 || std::ferror(stderr);
    if (lost && code == rfcard::kExitOk) {
        code = rfcard::kExitFileError;
    }
    return code;
}
