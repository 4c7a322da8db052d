// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/options.h"

#include <algorithm>

#include "tools/rfcard/cli/argument_values.h"
#include "tools/rfcard/cli/command_line.h"

namespace rfcard {

namespace {

using Apply = std::optional<std::string> (*)(CommandLine*, const std::string&);

std::optional<std::string> OutOfRange(const char* what, std::string_view value) {
    return std::string(what) + " (got " + Quoted(value) + ")";
}

// An option that only sets a flag on the line.
template <bool CommandLine::*Flag>
std::optional<std::string> SetFlag(CommandLine* line, const std::string&) {
    line->*Flag = true;
    return std::nullopt;
}

// An option whose value is a file (or a list) taken as it is.
template <std::optional<std::string> CommandLine::*Slot>
std::optional<std::string> SetText(CommandLine* line, const std::string& value) {
    line->*Slot = value;
    return std::nullopt;
}

// A whole number in [low, high] into `slot`; else what the option takes (`what`) and the value.
template <typename Slot>
std::optional<std::string> SetNumber(Slot& slot, const std::string& value, int low, int high,
                                     const char* what) {
    const auto number = ParseIntInRange(value, low, high);
    if (!number) {
        return OutOfRange(what, value);
    }
    slot = *number;
    return std::nullopt;
}

std::optional<std::string> SetLibrary(CommandLine* line, const std::string& value) {
    if (value.empty()) {
        return std::string("--lib needs corvex, pendrel or a library path");
    }
    line->library = value;
    return std::nullopt;
}

std::optional<std::string> SetPort(CommandLine* line, const std::string& value) {
    return SetNumber(line->port, value, 1, kHighestEncoderPort,
                     "--port must be a COM port number from 1 to 10");
}

std::optional<std::string> SetKeyType(CommandLine* line, const std::string& value) {
    if (value == "A" || value == "a") {
        line->keyType = KeyType::kA;
    } else if (value == "B" || value == "b") {
        line->keyType = KeyType::kB;
    } else {
        return std::string("--key-type must be A or B");
    }
    line->keyTypeGiven = true;
    return std::nullopt;
}

std::optional<std::string> SetRetries(CommandLine* line, const std::string& value) {
    return SetNumber(line->retries, value, 0, kMaxRetries,
                     "--retries must be a number from 0 to 20");
}

std::optional<std::string> SetWait(CommandLine* line, const std::string& value) {
    return SetNumber(line->waitSeconds, value, 0, kMaxWaitSeconds,
                     "--wait must be a whole number of seconds from 0 to 86400");
}

std::optional<std::string> SetFormat(CommandLine* line, const std::string& value) {
    line->format = DumpFormatFromName(value);
    if (!line->format) {
        return OutOfRange("--format must be raw (also bin, mfd), eml or json", value);
    }
    return std::nullopt;
}

std::optional<std::string> SetSector(CommandLine* line, const std::string& value) {
    return SetNumber(line->sector, value, 0, kSectors - 1,
                     "--sector must be a sector number from 0 to 15");
}

std::optional<std::string> SetCount(CommandLine* line, const std::string& value) {
    return SetNumber(line->count, value, 1, kMaxBatchCount,
                     "--count must be a number of cards from 1 to 100000");
}

std::optional<std::string> SetTrace(CommandLine* line, const std::string& value) {
    line->trace = value.empty() ? std::string(kTraceToStderr) : value;
    return std::nullopt;
}

const std::vector<OptionRow> kOptions = {
    {"--lib", "", "corvex|pendrel|PATH", ValueForm::kRequired,
     "library to load (default corvex). corvex and pendrel name the built libcorvex.so / "
     "libpendrel.so: first in the build tree next to this program (BUILD/corvex, "
     "BUILD/pendrel), then in the installed library folder (PREFIX/lib/libcorvex.so.0), then "
     "through the system's library search. Anything else is a path to a library file; its kind "
     "is told by its exports.",
     "corvex pendrel FILE", SetLibrary},
    {"--port", "", "N", ValueForm::kRequired,
     "COM port number 1-10 (default 1); COMn resolves as `rfcard ports` shows. The pendrel "
     "encoder is found on USB and ignores it.",
     "1 2 3 4 5 6 7 8 9 10", SetPort},
    {"--key-file", "", "FILE", ValueForm::kRequired,
     "sector keys: per line one key of 12 hex digits (of the --key-type type) or \"A B\" (key A "
     "and key B, '-' for one not known); 1 line for every sector or 16 lines (line n for sector "
     "n-1); '#' lines and blank lines are skipped",
     "FILE", SetText<&CommandLine::keyFile>},
    {"--key-list", "", "FILE", ValueForm::kRequired,
     "candidate keys, one per line, tried in order on every sector; the one that worked is "
     "reported by its line number",
     "FILE", SetText<&CommandLine::keyList>},
    {"--keys-from-image", "", "FILE", ValueForm::kRequired,
     "the keys a dump holds (its key list, else its trailers' key bytes; a key of all zeros "
     "counts as unknown)",
     "FILE", SetText<&CommandLine::keysFromImage>},
    {"--transport-key", "", "", ValueForm::kNone,
     "also try the factory key FFFFFFFFFFFF (key A and key B of every sector), after the keys "
     "given; never used unless asked",
     "", SetFlag<&CommandLine::transportKey>},
    {"--key-type", "", "A|B", ValueForm::kRequired,
     "use only key A or only key B (default: key A, then key B where one is known)", "A B",
     SetKeyType},
    {"--retries", "", "N", ValueForm::kRequired,
     "retry a failed step N times (0-20, default 2), each time from card detection, key load and "
     "authentication; said on stderr / in \"notes\"",
     "", SetRetries},
    {"--wait", "", "SECONDS", ValueForm::kRequired,
     "wait up to SECONDS for a card to be placed (exit 3 when none comes); issue and copy wait "
     "that long for each new card, without it until interrupted",
     "", SetWait},
    {"--template", "", "FILE", ValueForm::kRequired,
     "issue: the card template (JSON: data blocks and trailers with named keys; see "
     "docs/templates.md)",
     "FILE", SetText<&CommandLine::templateFile>},
    {"--count", "", "N", ValueForm::kRequired,
     "issue: the number of cards to issue, one after another, each a card not yet seen in this "
     "run (1-100000, default 1)",
     "", SetCount},
    {"--yes", "-y", "", ValueForm::kNone,
     "go on without asking where a command can erase a card or lock it (format, trailer writes); "
     "without a terminal to ask on, such a command needs it",
     "", SetFlag<&CommandLine::yes>},
    {"--show-keys", "", "", ValueForm::kNone,
     "show key A and key B of trailers in views (hidden by default; dump files always hold them)",
     "", SetFlag<&CommandLine::showKeys>},
    {"--format", "", "raw|eml|json", ValueForm::kRequired,
     "dump/restore/view file form, convert's output form, instead of the one the extension names",
     "raw eml json", SetFormat},
    {"--force", "", "", ValueForm::kNone,
     "write a trailer that locks the key used out of the sector", "", SetFlag<&CommandLine::force>},
    {"--include-trailers", "", "", ValueForm::kNone,
     "restore, write, copy: also write sector trailers (block 3 of each sector)", "",
     SetFlag<&CommandLine::includeTrailers>},
    {"--sector", "", "N", ValueForm::kRequired,
     "acl: read sector N's access conditions from the card", "", SetSector},
    {"--plain", "", "", ValueForm::kNone,
     "lock: use fakaKeyLock (plain bytes) instead of cardLock (BCD)", "",
     SetFlag<&CommandLine::plainLock>},
    {"--emulate", "", "", ValueForm::kNone,
     "run against the built-in emulator of the chosen library", "", SetFlag<&CommandLine::emulate>},
    {"--emu-card", "", "FILE", ValueForm::kRequired,
     "with --emulate: the emulated card's image file (1024 bytes; created when missing), so that "
     "several runs see one card",
     "FILE", SetText<&CommandLine::emuCard>},
    {"--emu-faults", "", "LIST", ValueForm::kRequired,
     "with --emulate: faults for the emulator's replies, counted from 1: drop@N, corrupt@N, "
     "truncate[=K]@N, delay=MS@N, kind[=K]@N, stray[=K]@N (N or * for every reply), "
     "comma-separated",
     "", SetText<&CommandLine::emuFaults>},
    {"--emu-no-card", "", "", ValueForm::kNone, "with --emulate: no card in the emulator's field",
     "", SetFlag<&CommandLine::emuNoCard>},
    {"--emu-field", "", "FILE", ValueForm::kRequired,
     "with --emulate: a file naming the card image in the emulator's field, read at every card "
     "detection (empty: no card); rewrite it to swap cards. Instead of --emu-card and "
     "--emu-no-card",
     "FILE", SetText<&CommandLine::emuField>},
    {"--trace", "", "[=FILE]", ValueForm::kAttached,
     "the libraries' wire trace of this command (RFENC_TRACE): every frame with keys masked, to "
     "stderr, or with --trace=FILE appended to FILE (created 0600). A word after a bare --trace "
     "is never taken for its file.",
     "FILE", SetTrace},
    {"--json", "", "", ValueForm::kNone,
     "print one JSON object on stdout instead of text (no progress bar); usage errors too", "",
     SetFlag<&CommandLine::json>},
    {"--help", "-h", "", ValueForm::kNone, "help for the tool or the command", "",
     SetFlag<&CommandLine::help>},
    {"--version", "", "", ValueForm::kNone,
     "show rfcard's version and the library files it would load", "",
     SetFlag<&CommandLine::version>},
};

}  // namespace

const std::vector<OptionRow>& OptionTable() {
    return kOptions;
}

const OptionRow* FindOption(std::string_view name) {
    const auto it = std::find_if(kOptions.begin(), kOptions.end(), [&](const OptionRow& o) {
        return o.name == name || (!o.alias.empty() && o.alias == name);
    });
    return it == kOptions.end() ? nullptr : &*it;
}

bool IsGlobalOption(std::string_view name) {
    return name == "--json" || name == "--help" || name == "--version";
}

}  // namespace rfcard
