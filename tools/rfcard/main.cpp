// rfcard: a command-line host of the encoder libraries.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tools/rfcard/cli.h"
#include "tools/rfcard/commands.h"
#include "tools/rfcard/exit_codes.h"
#include "tools/rfcard/version.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const rfcard::ParseOutcome parsed = rfcard::ParseCommandLine(args);
    if (!parsed.line) {
        std::cerr << "rfcard: " << parsed.error << "\n";
        return rfcard::kExitUsage;
    }
    if (parsed.line->version) {
        return rfcard::ShowVersion(std::cout);
    }
    const rfcard::RunContext context{
        std::cout, std::cerr, isatty(STDERR_FILENO) == 1,
        [](const char* name) -> const char* { return std::getenv(name); }};
    return rfcard::RunCommand(*parsed.line, context);
}
