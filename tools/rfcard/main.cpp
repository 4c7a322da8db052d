// SPDX-License-Identifier: MIT
// rfcard: a command-line host of the encoder libraries.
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
#include "tools/rfcard/system/terminal.h"

int main(int argc, char** argv) {
    rfcard::KeepStandardStreamsOurs();
    rfcard::UseByteExactStandardStreams();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const rfcard::ParseOutcome parsed = rfcard::ParseCommandLine(args);
    int code = rfcard::kExitUsage;
    if (!parsed.line) {
        rfcard::ReportUsageError(parsed, std::cout, std::cerr);
    } else if (parsed.line->version) {
        code = rfcard::ShowVersion(std::cout);
    } else {
        const rfcard::RunContext context{
            std::cout, std::cerr, rfcard::StandardErrorIsTerminal(),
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
