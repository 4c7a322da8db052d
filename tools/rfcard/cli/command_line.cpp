// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/command_line.h"

#include <array>
#include <utility>

#include "tools/cardkit/text/hex.h"
#include "tools/rfcard/cli/argument_values.h"
#include "tools/rfcard/cli/trace_option.h"

namespace rfcard {

namespace {

constexpr std::array<std::pair<Command, const char*>, 18> kCommandNames{{
    {Command::kHelp, "help"},
    {Command::kInfo, "info"},
    {Command::kCard, "card"},
    {Command::kRead, "read"},
    {Command::kWrite, "write"},
    {Command::kDump, "dump"},
    {Command::kRestore, "restore"},
    {Command::kBeep, "beep"},
    {Command::kClock, "clock"},
    {Command::kDisplay, "display"},
    {Command::kLock, "lock"},
    {Command::kDevice, "device"},
    {Command::kEmulate, "emulate"},
    {Command::kPorts, "ports"},
    {Command::kDoctor, "doctor"},
    {Command::kDevices, "devices"},
    {Command::kAcl, "acl"},
    {Command::kFormat, "format"},
}};

// Options that take a value, as "--name VALUE" or "--name=VALUE".
bool TakesValue(std::string_view name) {
    return name == "--lib" || name == "--port" || name == "--key-file" || name == "--key-type" ||
           name == "--emu-card" || name == "--emu-faults" || name == "--key-list" ||
           name == "--keys-from-image" || name == "--retries" || name == "--wait" ||
           name == "--format" || name == "--sector";
}

std::optional<std::string> ApplyOption(CommandLine* line, std::string_view name,
                                       const std::string& value) {
    if (name == "--lib") {
        if (value.empty()) {
            return "--lib needs corvex, pendrel or a library path";
        }
        line->library = value;
    } else if (name == "--port") {
        const auto port = ParseIntInRange(value, 1, kHighestEncoderPort);
        if (!port) {
            return "--port must be a COM port number from 1 to " +
                   std::to_string(kHighestEncoderPort) + " (got " + Quoted(value) + ")";
        }
        line->port = *port;
    } else if (name == "--key-file") {
        line->keyFile = value;
    } else if (name == "--key-type") {
        if (value == "A" || value == "a") {
            line->keyType = KeyType::kA;
        } else if (value == "B" || value == "b") {
            line->keyType = KeyType::kB;
        } else {
            return "--key-type must be A or B";
        }
        line->keyTypeGiven = true;
    } else if (name == "--key-list") {
        line->keyList = value;
    } else if (name == "--keys-from-image") {
        line->keysFromImage = value;
    } else if (name == "--transport-key") {
        line->transportKey = true;
    } else if (name == "--retries") {
        const auto retries = ParseIntInRange(value, 0, kMaxRetries);
        if (!retries) {
            return "--retries must be a number from 0 to " + std::to_string(kMaxRetries) +
                   " (got " + Quoted(value) + ")";
        }
        line->retries = *retries;
    } else if (name == "--wait") {
        const auto seconds = ParseIntInRange(value, 0, kMaxWaitSeconds);
        if (!seconds) {
            return "--wait must be a whole number of seconds from 0 to " +
                   std::to_string(kMaxWaitSeconds) + " (got " + Quoted(value) + ")";
        }
        line->waitSeconds = *seconds;
    } else if (name == "--format") {
        line->format = DumpFormatFromName(value);
        if (!line->format) {
            return "--format must be raw (also bin, mfd), eml or json (got " + Quoted(value) + ")";
        }
    } else if (name == "--sector") {
        const auto sector = ParseIntInRange(value, 0, kSectors - 1);
        if (!sector) {
            return "--sector must be a sector number from 0 to 15 (got " + Quoted(value) + ")";
        }
        line->sector = *sector;
    } else if (name == "--show-keys") {
        line->showKeys = true;
    } else if (name == "--force") {
        line->force = true;
    } else if (name == "--emu-card") {
        line->emuCard = value;
    } else if (name == "--emu-faults") {
        line->emuFaults = value;
    } else if (name == "--json") {
        line->json = true;
    } else if (name == "--emulate") {
        line->emulate = true;
    } else if (name == "--emu-no-card") {
        line->emuNoCard = true;
    } else if (name == "--include-trailers") {
        line->includeTrailers = true;
    } else if (name == "--plain") {
        line->plainLock = true;
    } else if (name == "--help" || name == "-h") {
        line->help = true;
    } else if (name == "--version") {
        line->version = true;
    } else {
        return "unknown option " + Quoted(name);
    }
    return std::nullopt;
}

std::optional<std::string> WrongCount(Command command, std::size_t got, std::size_t low,
                                      std::size_t high) {
    if (got >= low && got <= high) {
        return std::nullopt;
    }
    std::string wanted = std::to_string(low);
    if (high != low) {
        wanted += high == low + 1 ? " or " + std::to_string(high) : " to " + std::to_string(high);
    }
    return std::string(CommandName(command)) + " takes " + wanted + " argument" +
           (high == 1 && low == 1 ? "" : "s") + ", got " + std::to_string(got) + " (see rfcard " +
           CommandName(command) + " --help)";
}

std::optional<std::vector<std::uint8_t>> ParseFrame(std::string_view what, std::string_view text,
                                                    bool allowEmpty, std::string* error) {
    if (text.empty() || text == "-") {
        if (allowEmpty) {
            return std::vector<std::uint8_t>{};
        }
        *error = std::string(what) + " must not be empty";
        return std::nullopt;
    }
    std::string reason;
    auto bytes = ParseHexBytes(text, &reason);
    if (!bytes) {
        *error = std::string(what) + ": " + reason;
        return std::nullopt;
    }
    if (bytes->size() > static_cast<std::size_t>(kMaxDeviceFrame)) {
        *error =
            std::string(what) + " is longer than " + std::to_string(kMaxDeviceFrame) + " bytes";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> ParseArguments(CommandLine* line, const std::vector<std::string>& a) {
    std::string error;
    switch (line->command) {
        case Command::kHelp:
            if (auto e = WrongCount(line->command, a.size(), 0, 1))
                return e;
            if (!a.empty()) {
                line->helpTopic = CommandFromName(a[0]);
                if (line->helpTopic == Command::kNone) {
                    return "no command " + Quoted(a[0]) + " (see rfcard --help)";
                }
            }
            return std::nullopt;
        case Command::kInfo:
        case Command::kCard:
        case Command::kClock:
        case Command::kPorts:
        case Command::kDoctor:
        case Command::kDevices:
        case Command::kFormat:
            return WrongCount(line->command, a.size(), 0, 0);
        case Command::kAcl: {
            if (auto e = WrongCount(line->command, a.size(), 0, 1))
                return e;
            if (a.empty() == !line->sector) {
                return std::string(
                    "acl takes either HEX (the 6 hex digits of trailer bytes 6-8, e.g. FF0780) "
                    "or --sector N (read from the card)");
            }
            if (!a.empty()) {
                const auto bytes = ParseAccessBytes(a[0], &error);
                if (!bytes)
                    return error;
                line->accessBytes = *bytes;
            }
            return std::nullopt;
        }
        case Command::kBeep:
            if (auto e = WrongCount(line->command, a.size(), 0, 1))
                return e;
            if (!a.empty()) {
                const auto units = ParseIntInRange(a[0], 1, 255);
                if (!units) {
                    return "beep length must be a number from 1 to 255 (got " + Quoted(a[0]) + ")";
                }
                line->beepUnits = *units;
            }
            return std::nullopt;
        case Command::kRead:
        case Command::kWrite: {
            const std::size_t count = line->command == Command::kRead ? 1 : 2;
            if (auto e = WrongCount(line->command, a.size(), count, count))
                return e;
            const auto block = ParseBlockNumber(a[0], &error);
            if (!block)
                return error;
            line->block = *block;
            if (line->command == Command::kWrite) {
                if (line->block == 0) {
                    return std::string(
                        "block 0 holds the serial number and maker data and is "
                        "never written");
                }
                if (IsTrailer(line->block) && !line->includeTrailers) {
                    return "block " + std::to_string(line->block) +
                           " is a sector trailer (keys and access bits); writing it needs "
                           "--include-trailers";
                }
                const auto data = ParseBlockHex(a[1], &error);
                if (!data)
                    return error;
                line->data = *data;
                if (IsTrailer(line->block)) {
                    // Checked before anything is loaded or sent.
                    const TrailerVerdict verdict = CheckTrailer(line->data, line->keyType);
                    const std::string where = "block " + std::to_string(line->block) +
                                              " (trailer of sector " +
                                              std::to_string(SectorOf(line->block)) + "): ";
                    if (verdict.malformed) {
                        return where + *verdict.malformed + "; not written";
                    }
                    if (verdict.lockOut && !line->force) {
                        return where + "warning: " + *verdict.lockOut +
                               ". This can lock you out of the sector for good; not written "
                               "(--force writes it anyway)";
                    }
                }
            }
            return std::nullopt;
        }
        case Command::kDump:
        case Command::kRestore:
            if (auto e = WrongCount(line->command, a.size(), 1, 1))
                return e;
            if (a[0].empty())
                return std::string("FILE must not be empty");
            line->file = a[0];
            return std::nullopt;
        case Command::kDisplay: {
            if (auto e = WrongCount(line->command, a.size(), 1, 1))
                return e;
            const auto number = ParseDisplayNumber(a[0], &error);
            if (!number)
                return error;
            line->number = *number;
            return std::nullopt;
        }
        case Command::kLock: {
            if (auto e = WrongCount(line->command, a.size(), 1, 1))
                return e;
            const auto code = ParseLockCode(a[0], &error);
            if (!code)
                return error;
            line->lockCode = *code;
            return std::nullopt;
        }
        case Command::kDevice: {
            if (a.empty() || (a[0] != "get" && a[0] != "send")) {
                return std::string(
                    "device needs 'get REQUEST REPLY_LENGTH' or 'send HEADER DATA' "
                    "(see rfcard device --help)");
            }
            if (auto e = WrongCount(line->command, a.size(), 3, 3))
                return e;
            line->deviceSend = a[0] == "send";
            const auto frame =
                ParseFrame(line->deviceSend ? "HEADER" : "REQUEST", a[1], false, &error);
            if (!frame)
                return error;
            line->deviceFrame = *frame;
            if (line->deviceSend) {
                const auto data = ParseFrame("DATA", a[2], true, &error);
                if (!data)
                    return error;
                line->deviceData = *data;
            } else {
                const auto length = ParseIntInRange(a[2], 0, kMaxDeviceFrame);
                if (!length) {
                    return "REPLY_LENGTH must be a number from 0 to " +
                           std::to_string(kMaxDeviceFrame) + " (got " + Quoted(a[2]) + ")";
                }
                line->replyLength = *length;
            }
            return std::nullopt;
        }
        case Command::kEmulate:
            if (auto e = WrongCount(line->command, a.size(), 0, 1))
                return e;
            if (!a.empty()) {
                if (a[0] != "serial" && a[0] != "usb" && a[0] != "comdev") {
                    return "emulate takes serial, usb or comdev (got " + Quoted(a[0]) + ")";
                }
                line->emulateTarget = a[0];
            }
            return std::nullopt;
        case Command::kNone:
            break;
    }
    return std::nullopt;
}

}  // namespace

Command CommandFromName(std::string_view name) {
    for (const auto& [command, text] : kCommandNames) {
        if (name == text) {
            return command;
        }
    }
    return Command::kNone;
}

const char* CommandName(Command command) {
    for (const auto& [value, text] : kCommandNames) {
        if (value == command) {
            return text;
        }
    }
    return "rfcard";
}

ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    ParseOutcome outcome;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    // Seen first, so that any error can be given as JSON when --json is on the line.
    for (const std::string& arg : args) {
        if (arg == "--") {
            break;
        }
        outcome.json = outcome.json || arg == "--json";
    }
    const auto fail = [&](std::string error) {
        outcome.line.reset();
        outcome.error = std::move(error);
        outcome.command = line.command;
        return outcome;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;  // everything after it is an argument, even "-x"
            continue;
        }
        if (!optionsEnded && (arg == "--trace" || arg.rfind("--trace=", 0) == 0)) {
            if (auto error = TakeTraceOption(args, &i, &line)) {
                return fail(*error);
            }
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::string name = arg;
            std::optional<std::string> value;
            if (const auto equals = arg.find('='); equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
            }
            if (TakesValue(name) && !value) {
                if (i + 1 >= args.size()) {
                    return fail(name + " needs a value");
                }
                value = args[++i];
            } else if (!TakesValue(name) && value) {
                return fail(name + " takes no value");
            }
            if (auto error = ApplyOption(&line, name, value.value_or(""))) {
                return fail(*error);
            }
            continue;
        }
        if (line.command == Command::kNone) {
            line.command = CommandFromName(arg);
            if (line.command == Command::kNone) {
                return fail("unknown command " + Quoted(arg) + " (see rfcard --help)");
            }
            continue;
        }
        positional.push_back(arg);
    }
    if (line.version) {
        return {line, ""};
    }
    if (line.help) {
        if (line.helpTopic == Command::kNone && line.command != Command::kHelp) {
            line.helpTopic = line.command;
        }
        line.command = Command::kHelp;
        outcome.line = line;
        outcome.command = line.command;
        return outcome;
    }
    if (line.command == Command::kNone) {
        return fail("no command given (see rfcard --help)");
    }
    if (line.sector && line.command != Command::kAcl) {
        return fail("--sector goes with acl only");
    }
    if (auto error = ParseArguments(&line, positional)) {
        return fail(*error);
    }
    outcome.line = line;
    outcome.command = line.command;
    return outcome;
}

}  // namespace rfcard
