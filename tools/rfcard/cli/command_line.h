// SPDX-License-Identifier: MIT
// The command line of rfcard, parsed against the command table: options may stand before or after
// the command, each command takes only the options its row names (and --json, --help,
// --version), and an option's value is given explicitly (--port 3, --port=3; --trace=FILE).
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
#include "tools/rfcard/cli/command_row.h"
#include "tools/rfcard/cli/core_names.h"

namespace rfcard {

inline constexpr int kHighestEncoderPort = 10;  // corvex opens COM1 to COM10
inline constexpr int kHighestDevicePort = 6;    // initC opens COM1 to COM6
inline constexpr int kMaxDeviceFrame = 250;     // bytes of one COM-port device frame
inline constexpr int kDefaultRetries = 2;
inline constexpr int kMaxRetries = 20;
inline constexpr int kMaxWaitSeconds = 86400;
inline constexpr int kMaxBatchCount = 100000;                 // issue --count
inline constexpr std::string_view kTraceToStderr = "stderr";  // --trace without a file

struct CommandLine {
    const CommandRow* command = nullptr;
    bool help = false;                      // --help given (for the tool or the command)
    const CommandRow* helpTopic = nullptr;  // the command help is about; null: the tool
    bool version = false;           // --version given: show the versions, whatever else is asked
    Needs needs = Needs::kNothing;  // the command's, narrowed by its arguments (acl HEX)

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
    std::optional<std::string> emuField;      // --emu-field: the emulator's field file
    std::optional<std::string> templateFile;  // issue --template
    int count = 1;                            // issue --count
    bool yes = false;  // --yes: what can erase or lock a card goes on without asking
    bool includeTrailers = false;
    bool plainLock = false;            // lock --plain: fakaKeyLock instead of cardLock
    std::optional<std::string> trace;  // --trace: kTraceToStderr or a file (trace_option.h)

    // Command arguments.
    int block = 0;
    Block data{};
    std::string file;
    std::string outputFile;  // convert OUT
    std::int32_t number = 0;
    LockCode lockCode{};
    int beepUnits = 10;
    bool deviceSend = false;                 // device send (else device get)
    std::vector<std::uint8_t> deviceFrame;   // request (get) or header (send)
    std::vector<std::uint8_t> deviceData;    // data block (send)
    int replyLength = 0;                     // get
    std::string emulateTarget;               // emulate: serial, usb or comdev ("" = by --lib)
    std::optional<AccessBytes> accessBytes;  // acl HEX
    std::optional<std::uint8_t> aclByte5;    // acl HEX in its 8-digit form: trailer byte 5

    // The command's name, "rfcard" when there is none.
    std::string_view CommandName() const { return command ? command->name : "rfcard"; }
};

struct ParseOutcome {
    std::optional<CommandLine> line;
    std::string error;  // set when line is empty
    // Known even when the line is bad, so that the error can be given as asked.
    bool json = false;
    const CommandRow* command = nullptr;
};

ParseOutcome ParseCommandLine(const std::vector<std::string>& args,
                              const std::vector<CommandRow>& commands);

}  // namespace rfcard
