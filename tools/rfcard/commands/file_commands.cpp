// SPDX-License-Identifier: MIT
// view and convert: dump files looked at and changed into another form, with no encoder.
#include <unistd.h>

#include <algorithm>

#include "tools/cardkit/card/dump_formats.h"
#include "tools/cardkit/run/serial_check.h"
#include "tools/cardkit/text/file_io.h"
#include "tools/cardkit/text/hex.h"
#include "tools/cardkit/text/values.h"
#include "tools/rfcard/cli/argument_values.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/commands/card_run.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/commands.h"
#include "tools/rfcard/commands/sector_map.h"

namespace rfcard {

namespace {

// Colours only for a person: stdout a terminal and NO_COLOR not set (no-color.org).
bool ColourWanted(const CommandEnv& env) {
    const char* noColour = env.run.getEnv("NO_COLOR");
    return !env.line.json && isatty(STDOUT_FILENO) == 1 &&
           (noColour == nullptr || *noColour == '\0');
}

std::vector<int> MissingBlocks(const CardDump& dump) {
    std::vector<int> missing;
    for (int b = 0; b < kBlocks; ++b) {
        if (!dump.present[static_cast<std::size_t>(b)]) {
            missing.push_back(b);
        }
    }
    return missing;
}

}  // namespace

std::optional<std::string> ConvertArguments(const Arguments& arguments, CommandLine* line) {
    if (auto error = WrongCount(line->CommandName(), arguments.size(), 2, 2)) {
        return error;
    }
    for (const std::string& name : arguments) {
        if (name.empty() || name == kStandardStream) {
            return std::string("convert works on files: IN and OUT are file names");
        }
    }
    line->file = arguments[0];
    line->outputFile = arguments[1];
    return std::nullopt;
}

int RunView(CommandEnv& env) {
    const std::string& file = env.line.file;
    std::string error;
    const auto dump = ReadDumpFile(file, env.line.format, &error);
    if (!dump) {
        return env.output.Fail(kExitFileError, error);
    }
    const DumpFormat format = DumpFormatFor(file, env.line.format);
    const std::vector<int> missing = MissingBlocks(*dump);
    const auto serial = ImageSerial(*dump);
    const std::string source = file == kStandardStream ? std::string("standard input") : file;
    env.output.Line(source + " (" + DumpFormatName(format) +
                    "): " + (serial ? "card " + ToHex(*serial) : std::string("no serial")) + ", " +
                    std::to_string(kBlocks - static_cast<int>(missing.size())) + " of 64 blocks");
    std::string map = SectorMap(*dump, MapStyle{ColourWanted(env), env.line.showKeys});
    env.output.Line(map);
    env.output.Fields().Add("file", file);
    env.output.Fields().Add("format", DumpFormatName(format));
    if (serial) {
        env.output.Fields().Add("serial", ToHex(*serial));
    } else {
        env.output.Fields().AddNull("serial");
    }
    env.output.Fields().Add("missing", missing);
    env.output.Fields().Add("keys_shown", env.line.showKeys);
    env.output.Fields().AddObjects("sectors", SectorMapJson(*dump, env.line.showKeys));
    return kExitOk;
}

int RunConvert(CommandEnv& env) {
    const std::string& in = env.line.file;
    const std::string& out = env.line.outputFile;
    std::string error;
    const DumpFormat from = DumpFormatFor(in, std::nullopt);
    auto dump = ReadDumpFile(in, from, &error);
    if (!dump) {
        return env.output.Fail(kExitFileError, error);
    }
    // A raw image carries its serial in block 0 only; a JSON dump names it.
    dump->serial = ImageSerial(*dump);
    const DumpFormat to = DumpFormatFor(out, env.line.format);
    if (const auto problem = OutputPathProblem(out)) {
        return env.output.Fail(kExitFileError, *problem);
    }
    if (!WriteDumpFile(out, *dump, to, &error)) {
        return env.output.Fail(kExitFileError, error);
    }
    const std::vector<int> missing = MissingBlocks(*dump);
    env.output.Line("convert: " + in + " (" + DumpFormatName(from) + ") -> " + out + " (" +
                    DumpFormatName(to) + "), created with mode 0600: it holds the keys");
    if (!missing.empty()) {
        env.output.Line(to == DumpFormat::kJson
                            ? "blocks not in " + in + " are left out: " + BlockList(missing)
                            : "blocks not in " + in +
                                  " are written as zeros: " + BlockList(missing));
    }
    env.output.Fields().Add("from", in);
    env.output.Fields().Add("from_format", DumpFormatName(from));
    env.output.Fields().Add("to", out);
    env.output.Fields().Add("to_format", DumpFormatName(to));
    env.output.Fields().Add("missing", missing);
    return kExitOk;
}

}  // namespace rfcard
