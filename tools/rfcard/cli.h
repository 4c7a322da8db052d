// The command line of rfcard: options, subcommands and the parsing of their values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/rfcard/types.h"

namespace rfcard {

enum class Command {
    kNone,
    kHelp,
    kInfo,
    kCard,
    kRead,
    kWrite,
    kDump,
    kRestore,
    kBeep,
    kClock,
    kDisplay,
    kLock,
    kDevice,
    kEmulate,
    kPorts,
};

// The subcommand of that name, or kNone.
Command CommandFromName(std::string_view name);
const char* CommandName(Command command);

inline constexpr int kHighestEncoderPort = 10;  // corvex opens COM1 to COM10
inline constexpr int kHighestDevicePort = 6;    // initC opens COM1 to COM6
inline constexpr int kMaxDeviceFrame = 250;     // bytes of one COM-port device frame

struct CommandLine {
    Command command = Command::kNone;
    bool help = false;  // --help given (for the tool or the subcommand)
    Command helpTopic = Command::kNone;
    bool version = false;  // --version given: show the versions, whatever else is asked

    // Options.
    std::string library = "corvex";
    int port = 1;  // COMn
    std::optional<std::string> keyFile;
    KeyType keyType = KeyType::kA;
    bool json = false;
    bool emulate = false;
    std::optional<std::string> emuCard;
    std::optional<std::string> emuFaults;
    bool emuNoCard = false;
    bool includeTrailers = false;
    bool plainLock = false;  // lock --plain: fakaKeyLock instead of cardLock

    // Subcommand arguments.
    int block = 0;
    Block data{};
    std::string file;
    std::int32_t number = 0;
    LockCode lockCode{};
    int beepUnits = 10;
    bool deviceSend = false;                // device send (else device get)
    std::vector<std::uint8_t> deviceFrame;  // request (get) or header (send)
    std::vector<std::uint8_t> deviceData;   // data block (send)
    int replyLength = 0;                    // get
    std::string emulateTarget;              // emulate: serial, usb or comdev ("" = by --lib)
};

struct ParseOutcome {
    std::optional<CommandLine> line;
    std::string error;  // set when line is empty
};

ParseOutcome ParseCommandLine(const std::vector<std::string>& args);

// Value parsers; each names what it wanted and what it got in *error.
std::optional<int> ParseBlockNumber(std::string_view text, std::string* error);
std::optional<Block> ParseBlockHex(std::string_view text, std::string* error);
std::optional<std::int32_t> ParseDisplayNumber(std::string_view text, std::string* error);
std::optional<LockCode> ParseLockCode(std::string_view text, std::string* error);
// A whole decimal number in [low, high], without sign or leading '+'.
std::optional<int> ParseIntInRange(std::string_view text, int low, int high);

}  // namespace rfcard
