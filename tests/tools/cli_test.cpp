// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/command_line.h"

#include <gtest/gtest.h>

#include <set>

#include "tools/rfcard/cli/argument_values.h"
#include "tools/rfcard/cli/options.h"
#include "tools/rfcard/commands/command_table.h"

namespace rfcard {
namespace {

// Exercises the parser of the rfcard command line, from single values up to whole lines. The value
// parsers are called directly with an error string, while whole lines go through Parse, which
// passes the arguments without a program name. Its outcome carries a line on success and an error
// text otherwise, so the tests assert the one before they read fields and search the other for a
// telling fragment.
ParseOutcome Parse(std::vector<std::string> args) {
    return ParseCommandLine(args);
}

TEST(CliValues, BlockNumbersOutsideZeroToSixtyThreeAreRefused) {
    std::string error;
    EXPECT_EQ(ParseBlockNumber("0", &error), 0);
    EXPECT_EQ(ParseBlockNumber("63", &error), 63);
    // These include forms that a lenient number parser would let through, such as a plus sign, a
    // leading space or a hex prefix. The last one does not fit in 32 bits and must be refused
    // rather than wrap into the range.
    for (const char* bad : {"64", "-1", "+3", "", "1a", "0x10", " 5", "99999999999"}) {
        // Cleared in each round, so that a message left by the previous value cannot satisfy the
        // search.
        error.clear();
        EXPECT_FALSE(ParseBlockNumber(bad, &error)) << bad;
        EXPECT_NE(error.find("0 to 63"), std::string::npos) << bad;
    }
}

TEST(CliValues, BlockHexMustBeExactlyThirtyTwoHexDigits) {
    std::string error;
    const auto block = ParseBlockHex("00112233445566778899aabbccddeeFF", &error);
    ASSERT_TRUE(block);
    EXPECT_EQ((*block)[0], 0x00);
    EXPECT_EQ((*block)[10], 0xAA);
    EXPECT_EQ((*block)[15], 0xFF);
    // The third text has the right length of 32, so only the digit check can refuse it. Its X
    // follows nineteen digits, and the message counts from 1, hence character 20.
    const struct {
        const char* text;
        const char* reason;
    } bad[] = {
        {"00112233445566778899AABBCCDDEE", "got 30 characters"},
        {"00112233445566778899AABBCCDDEEFF00", "got 34 characters"},
        {"0011223344556677889XAABBCCDDEEFF", "character 20 is not a hex digit"},
        {"", "got 0 characters"},
    };
    for (const auto& c : bad) {
        error.clear();
        EXPECT_FALSE(ParseBlockHex(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(CliValues, DisplayNumberAndLockCode) {
    std::string error;
    // The largest number of seven digits; one more needs an eighth and is refused below.
    EXPECT_EQ(ParseDisplayNumber("9999999", &error), 9999999);
    EXPECT_EQ(ParseDisplayNumber("0", &error), 0);
    EXPECT_FALSE(ParseDisplayNumber("10000000", &error));
    EXPECT_FALSE(ParseDisplayNumber("-5", &error));
    EXPECT_FALSE(ParseDisplayNumber("12.5", &error));

    const auto code = ParseLockCode("12aB56", &error);
    ASSERT_TRUE(code);
    // Two digits make one byte, in either case. The outer parentheses keep the preprocessor from
    // splitting the braced list at its commas into extra macro arguments.
    EXPECT_EQ(*code, (LockCode{0x12, 0xAB, 0x56}));
    EXPECT_FALSE(ParseLockCode("12345", &error));
    EXPECT_FALSE(ParseLockCode("1234567", &error));
    EXPECT_FALSE(ParseLockCode("12345G", &error));
}

TEST(CliLine, OptionsMayStandAnywhereAndTakeBothValueForms) {
    const auto parsed = Parse({"--lib=pendrel", "read", "7", "--port", "3", "--key-type", "B",
                               "--json", "--key-file=/k"});
    ASSERT_TRUE(parsed.line) << parsed.error;
    const CommandLine& line = *parsed.line;
    EXPECT_EQ(line.CommandName(), "read");
    EXPECT_EQ(line.library, "pendrel");
    EXPECT_EQ(line.block, 7);
    EXPECT_EQ(line.port, 3);
    EXPECT_EQ(line.keyType, KeyType::kB);
    EXPECT_TRUE(line.json);
    EXPECT_EQ(line.keyFile, "/k");
}

TEST(CliLine, DefaultsAreCorvexOnComOneWithKeyA) {
    const auto parsed = Parse({"card"});
    ASSERT_TRUE(parsed.line);
    EXPECT_EQ(parsed.line->library, "corvex");
    EXPECT_EQ(parsed.line->port, 1);
    EXPECT_EQ(parsed.line->keyType, KeyType::kA);
    EXPECT_FALSE(parsed.line->emulate);
}

TEST(CliLine, BadLinesGiveClearErrors) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"card", "--bogus"}, "unknown option '--bogus'"},
        {{"card", "--port"}, "--port needs a value"},
        {{"card", "--port", "11"}, "COM port number from 1 to 10"},
        {{"card", "--port", "0"}, "COM port number from 1 to 10"},
        {{"card", "--key-type", "C"}, "A or B"},
        {{"card", "--json=yes"}, "--json takes no value"},
        {{"read"}, "read takes 1 argument, got 0"},
        {{"read", "1", "2"}, "read takes 1 argument, got 2"},
        {{"read", "64"}, "0 to 63"},
        {{"write", "4"}, "write takes 2 arguments, got 1"},
        {{"write", "0", "00112233445566778899AABBCCDDEEFF"}, "block 0"},
        {{"write", "7", "00112233445566778899AABBCCDDEEFF"}, "--include-trailers"},
        {{"write", "4", "0011"}, "32 hex digits"},
        {{"display", "x"}, "0 to 9999999"},
        {{"lock", "12"}, "6 hex digits"},
        {{"device"}, "device needs"},
        {{"device", "get", "01"}, "device takes 3 arguments"},
        {{"device", "get", "0", "4"}, "REQUEST: odd number of hex digits"},
        {{"device", "get", "01", "251"}, "REPLY_LENGTH"},
        {{"device", "send", "-", "00"}, "HEADER must not be empty"},
        {{"emulate", "tcp"}, "serial, usb or comdev"},
        {{"beep", "0"}, "1 to 255"},
        {{"help", "nothing"}, "no command 'nothing'"},
        {{"dump", "x", "--retries", "21"}, "--retries must be a number from 0 to 20"},
        {{"dump", "x", "--wait", "-1"}, "--wait must be a whole number"},
        {{"dump", "x", "--format", "xml"}, "--format must be raw"},
        {{"acl"}, "acl takes either HEX"},
        {{"acl", "FF0780", "--sector", "2"}, "acl takes either HEX"},
        {{"acl", "FF07"}, "HEX must be exactly 6 hex digits"},
        {{"acl", "--sector", "16"}, "--sector must be a sector number from 0 to 15"},
        {{"read", "4", "--sector", "1"}, "read does not take --sector"},
        {{"format", "now"}, "format takes 0 arguments"},
        {{"issue", "--count", "0"}, "--count must be a number of cards from 1 to 100000"},
        {{"watch", "--yes"}, "watch does not take --yes"},
        {{"convert", "a.bin"}, "convert takes 2 arguments, got 1"},
        {{"convert", "a.bin", "-"}, "convert works on files"},
        {{"view", "a.bin", "--lib", "corvex"}, "view does not take --lib"},
    };
    for (const auto& c : cases) {
        const auto parsed = Parse(c.args);
        EXPECT_FALSE(parsed.line) << c.error;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos)
            << "wanted '" << c.error << "' in '" << parsed.error << "'";
    }
}

TEST(CliLine, TrailerWriteNeedsTheExplicitFlag) {
    // The data are a well-formed trailer: six key bytes, the access bytes FF078069, six more key
    // bytes. The flag alone would not be enough, since the access bytes of a trailer are checked
    // as well.
    const auto parsed =
        Parse({"write", "7", "001122334455FF078069AABBCCDDEEFF", "--include-trailers"});
    ASSERT_TRUE(parsed.line) << parsed.error;
    EXPECT_EQ(parsed.line->block, 7);
}

TEST(CliLine, DeviceFrames) {
    auto parsed = Parse({"device", "send", "A0C50A", "-"});
    ASSERT_TRUE(parsed.line) << parsed.error;
    EXPECT_TRUE(parsed.line->deviceSend);
    EXPECT_EQ(parsed.line->deviceFrame, (std::vector<std::uint8_t>{0xA0, 0xC5, 0x0A}));
    // The "-" in the data position gives an empty vector rather than an error.
    EXPECT_TRUE(parsed.line->deviceData.empty());

    // Here the last argument is a decimal reply length, not hex data as it is for send.
    parsed = Parse({"device", "get", "01", "8"});
    ASSERT_TRUE(parsed.line) << parsed.error;
    EXPECT_FALSE(parsed.line->deviceSend);
    EXPECT_EQ(parsed.line->replyLength, 8);
}

TEST(CliLine, HelpGoesToTheToolOrTheCommand) {
    const struct {
        std::vector<std::string> args;
        std::string topic;  // "": the tool's help
    } cases[] = {
        {{"--help"}, ""},
        {{"-h"}, ""},
        {{"help"}, ""},
        {{"help", "dump"}, "dump"},
        {{"dump", "--help"}, "dump"},
        {{"write", "--help"}, "write"},           // help wins over missing arguments
        {{"card", "--plain", "--help"}, "card"},  // and over options the command does not take
    };
    for (const auto& c : cases) {
        const auto parsed = Parse(c.args);
        ASSERT_TRUE(parsed.line) << parsed.error;
        EXPECT_EQ(parsed.line->CommandName(), "help");
        EXPECT_EQ(parsed.line->helpTopic ? std::string(parsed.line->helpTopic->name) : "", c.topic);
    }
}

TEST(CliLine, VersionNeedsNoCommandAndWinsOverOne) {
    // The lines would otherwise lack a command or, with read, an argument, so the version flag has
    // to be honoured before those checks.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--version"},
                                                                  {"--version", "card"},
                                                                  {"read", "--version"},
                                                                  {"--lib", "x", "--version"}}) {
        const auto parsed = Parse(args);
        ASSERT_TRUE(parsed.line) << parsed.error;
        EXPECT_TRUE(parsed.line->version);
    }
    // A flag given a value is an error, as with --json=yes.
    EXPECT_FALSE(Parse({"--version=1"}).line);
    EXPECT_FALSE(Parse({"card"}).line->version);
}

}  // namespace
}  // namespace rfcard

namespace rfcard {
namespace {

TEST(CliLine, NewOptionsAndTheirValues) {
    const auto parsed = Parse({"dump", "card.bin", "--retries=0", "--wait", "30", "--format", "eml",
                               "--key-list", "/l", "--keys-from-image", "/i", "--transport-key",
                               "--show-keys", "--key-type", "b"});
    ASSERT_TRUE(parsed.line) << parsed.error;
    const CommandLine& line = *parsed.line;
    EXPECT_EQ(line.retries, 0);
    EXPECT_EQ(line.waitSeconds, 30);
    EXPECT_EQ(line.format, DumpFormat::kEml);
    EXPECT_EQ(line.keyList, "/l");
    EXPECT_EQ(line.keysFromImage, "/i");
    EXPECT_TRUE(line.transportKey);
    EXPECT_TRUE(line.showKeys);
    EXPECT_TRUE(line.keyTypeGiven);
    EXPECT_EQ(line.keyType, KeyType::kB);
    EXPECT_EQ(Parse({"card"}).line->retries, 2);
    EXPECT_FALSE(Parse({"card"}).line->keyTypeGiven);

    const auto acl = Parse({"acl", "7f0788"});
    ASSERT_TRUE(acl.line) << acl.error;
    EXPECT_EQ(acl.line->accessBytes, (AccessBytes{0x7F, 0x07, 0x88}));
    EXPECT_FALSE(acl.line->aclByte5);
    // 8 digits: trailer bytes 5-8, as other card tools print an ACL.
    const auto acl4 = Parse({"acl", "0FFF0780"});
    ASSERT_TRUE(acl4.line) << acl4.error;
    EXPECT_EQ(acl4.line->accessBytes, (AccessBytes{0xFF, 0x07, 0x80}));
    EXPECT_EQ(acl4.line->aclByte5, std::uint8_t{0x0F});
    EXPECT_EQ(acl4.line->needs, Needs::kNothing);
    for (const char* bad : {"FF07", "FF0780690", "0FFF07X0"}) {
        const auto refused = Parse({"acl", bad});
        ASSERT_FALSE(refused.line) << bad;
        EXPECT_NE(refused.error.find("6 hex digits (trailer bytes 6-8) or 8 (bytes 5-8)"),
                  std::string::npos)
            << refused.error;
    }
    EXPECT_EQ(Parse({"acl", "--sector", "15"}).line->sector, 15);
}

TEST(CliLine, DoubleDashEndsTheOptions) {
    auto parsed = Parse({"dump", "--", "-card.bin"});
    ASSERT_TRUE(parsed.line) << parsed.error;
    EXPECT_EQ(parsed.line->file, "-card.bin");
    // An option before the double dash still counts, while the word after it is a file name even
    // though it is spelled like an option.
    parsed = Parse({"--json", "restore", "--", "--include-trailers"});
    ASSERT_TRUE(parsed.line) << parsed.error;
    EXPECT_EQ(parsed.line->file, "--include-trailers");
    // The flag must stay off, or a file of that name would silently enable trailer writes.
    EXPECT_FALSE(parsed.line->includeTrailers);
    parsed = Parse({"dump", "-"});  // standard output
    ASSERT_TRUE(parsed.line) << parsed.error;
    EXPECT_EQ(parsed.line->file, "-");
}

TEST(CliLine, TrailerWritesAreCheckedBeforeAnythingIsLoaded) {
    const std::string keys = "A0A1A2A3A4A5";
    // In FF078169 one access bit no longer agrees with its inverted copy, so the bytes are
    // malformed and --force does not help. 7F078869 is well formed but leaves changes of the
    // access bytes to key B, which matters when the line uses key A; --force or key type B gets it
    // accepted. FF078069 makes key B readable, so a line that relies on key B is refused.
    const struct {
        std::vector<std::string> extra;
        std::string access;
        const char* error;  // null: accepted
    } cases[] = {
        {{}, "FF078069", nullptr},
        {{}, "FF078169", "malformed"},
        {{"--force"}, "FF078169", "malformed"},  // never, not even forced
        {{}, "7F078869", "only key B can change the access bytes"},
        {{"--force"}, "7F078869", nullptr},
        {{"--key-type", "B"}, "7F078869", nullptr},
        {{"--key-type", "B"}, "FF078069", "key B becomes readable data"},
    };
    for (const auto& c : cases) {
        // Twelve digits of key, eight of access bytes and twelve of key make the 32 digits of a
        // block. Using the same text for both keys lets one search at the end cover both.
        std::vector<std::string> args{"write", "7", keys + c.access + keys, "--include-trailers"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto parsed = Parse(args);
        if (c.error == nullptr) {
            EXPECT_TRUE(parsed.line) << c.access << ": " << parsed.error;
            // An accepted line has no error text to examine.
            continue;
        }
        ASSERT_FALSE(parsed.line) << c.access;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        EXPECT_NE(parsed.error.find("trailer of sector 1"), std::string::npos) << parsed.error;
        // The message may name the sector but must not repeat the key digits typed on the line.
        EXPECT_EQ(parsed.error.find(keys), std::string::npos) << parsed.error;
    }
}

}  // namespace
}  // namespace rfcard

namespace rfcard {
namespace {

TEST(CliLine, AnOptionACommandDoesNotTakeIsAUsageErrorNamingBoth) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--emulate", "--plain", "card"}, "card does not take --plain"},
        {{"--emulate", "--include-trailers", "--force", "card"},
         "card does not take --include-trailers"},
        {{"--key-file", "k", "card"}, "card does not take --key-file"},
        {{"--trace", "ports"}, "ports does not take --trace"},
        {{"lock", "123456", "--port", "2"}, "lock does not take --port"},
        {{"dump", "d.bin", "--plain"}, "dump does not take --plain"},
        {{"acl", "FF0780", "--force"}, "acl does not take --force"},
    };
    for (const auto& c : cases) {
        const auto parsed = Parse(c.args);
        ASSERT_FALSE(parsed.line) << c.error;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        ASSERT_NE(parsed.command, nullptr) << c.error;  // a JSON error names the command too
    }
    // What every command takes.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--json", "ports"},
             {"card", "--json", "--lib", "pendrel", "--retries", "0"},
             {"--lib", "pendrel", "--plain", "lock", "123456", "--trace=t.log"}}) {
        const auto parsed = Parse(args);
        EXPECT_TRUE(parsed.line) << parsed.error;
    }
}

TEST(CommandTable, EveryOptionARowNamesExistsAndEveryOptionIsTakenBySomeCommand) {
    std::set<std::string_view> taken;
    for (const CommandRow& command : CommandTable()) {
        EXPECT_NE(command.run, nullptr) << command.name;
        EXPECT_FALSE(command.summary.empty()) << command.name;
        EXPECT_EQ(FindCommand(CommandTable(), command.name), &command) << "named twice";
        for (const std::string_view option : command.options) {
            EXPECT_NE(FindOption(option), nullptr) << command.name << ": " << option;
            EXPECT_FALSE(IsGlobalOption(option)) << command.name << ": " << option;
            taken.insert(option);
        }
        // A command that takes no arguments has no reader and no forms, and the other way round.
        EXPECT_EQ(command.arguments == nullptr, command.forms.empty()) << command.name;
    }
    for (const OptionRow& option : OptionTable()) {
        EXPECT_TRUE(IsGlobalOption(option.name) || taken.count(option.name) == 1) << option.name;
    }
}

}  // namespace
}  // namespace rfcard
