// SPDX-License-Identifier: MIT
// The command line of rfcard: its options and subcommands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/card/dump_formats.h"
#include "tools/cardkit/card/geometry.h"
#include "tools/cardkit/library/card_library.h"
#include "tools/rfcard/cli/core_names.h"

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
    kDoctor,
    kDevices,
    kAcl,
    kFormat,
};

// The subcommand of that name, or kNone.
Command CommandFromName(std::string_view name);
const char* CommandName(Command command);

inline constexpr int kHighestEncoderPort = 10;  // corvex opens COM1 to COM10
inline constexpr int kHighestDevicePort = 6;    // initC opens COM1 to COM6
inline constexpr int kMaxDeviceFrame = 250;     // bytes of one COM-port device frame
inline constexpr int kDefaultRetries = 2;
inline constexpr int kMaxRetries = 20;
inline constexpr int kMaxWaitSeconds = 86400;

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
    bool keyTypeGiven = false;  // --key-type given: only keys of that type are tried
    std::optional<std::string> keyList;
    std::optional<std::string> keysFromImage;
    bool transportKey = false;
    int retries = kDefaultRetries;
    int waitSeconds = 0;
    bool showKeys = false;
    bool force = false;
    std::optional<DumpFormat> format;
    std::optional<int> sector;  // acl --sector N
    bool json = false;
    bool emulate = false;
    std::optional<std::string> emuCard;
    std::optional<std::string> emuFaults;
    bool emuNoCard = false;
    bool includeTrailers = false;
    bool plainLock = false;            // lock --plain: fakaKeyLock instead of cardLock
    std::optional<std::string> trace;  // --trace: "stderr" or a file (trace_option.h)

    // Subcommand arguments.
    int block = 0;
    Block data{};
    std::string file;
    std::int32_t number = 0;
    LockCode lockCode{};
    int beepUnits = 10;
    bool deviceSend = false;                 // device send (else device get)
    std::vector<std::uint8_t> deviceFrame;   // request (get) or header (send)
    std::vector<std::uint8_t> deviceData;    // data block (send)
    int replyLength = 0;                     // get
    std::string emulateTarget;               // emulate: serial, usb or comdev ("" = by --lib)
    std::optional<AccessBytes> accessBytes;  // acl HEX
};

struct ParseOutcome {
    std::optional<CommandLine> line;
    std::string error;  // set when line is empty
    // Known even when the line is bad, so that the error can be given as asked.
    bool json = false;
    Command command = Command::kNone;
};

ParseOutcome ParseCommandLine(const std::vector<std::string>& args);

}  // namespace rfcard
