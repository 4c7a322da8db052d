// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/dump_formats.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/common/scratch_dir.h"
#include "tools/cardkit/text/hex.h"

namespace cardkit {
namespace {

// Tests the three dump forms, raw, eml and JSON: how one is chosen, what each carries and how bad
// content is refused. SampleDump supplies a complete image with a serial and with keys for sector
// 3 alone, so a test can tell a kept key from one that was never there. EncodeDump and DecodeDump
// are tried in memory first; the last test takes the same dump through a file.
CardDump SampleDump() {
    CardDump dump;
    for (std::size_t i = 0; i < kImageSize; ++i) {
        dump.image[i] = static_cast<std::uint8_t>(i * 13 + 7);
    }
    dump.present.fill(true);
    dump.serial = std::array<std::uint8_t, 4>{0xA1, 0xB2, 0xC3, 0xD4};
    dump.keyA[3] = Key{1, 2, 3, 4, 5, 6};
    dump.keyB[3] = Key{6, 5, 4, 3, 2, 1};
    return dump;
}

TEST(DumpFormats, TheExtensionChoosesTheFormUnlessOneIsGiven) {
    // Letter case does not matter, and the dot in "dir.eml/card" belongs to a folder, so that path
    // has no extension. Without a known extension the form is raw, which also holds for "-".
    const struct {
        const char* path;
        DumpFormat format;
    } cases[] = {
        {"card.bin", DumpFormat::kRaw}, {"card.MFD", DumpFormat::kRaw},
        {"card", DumpFormat::kRaw},     {"dir.eml/card", DumpFormat::kRaw},
        {"card.eml", DumpFormat::kEml}, {"card.JSON", DumpFormat::kJson},
        {"-", DumpFormat::kRaw},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DumpFormatFor(c.path, std::nullopt), c.format) << c.path;
    }
    // A form that is given outright beats the extension.
    EXPECT_EQ(DumpFormatFor("card.bin", DumpFormat::kJson), DumpFormat::kJson);
    EXPECT_EQ(DumpFormatFromName("mfd"), DumpFormat::kRaw);
    EXPECT_FALSE(DumpFormatFromName("xml"));
}

TEST(DumpFormats, EveryFormCarriesTheImageToEveryOther) {
    const CardDump original = SampleDump();
    const DumpFormat forms[] = {DumpFormat::kRaw, DumpFormat::kEml, DumpFormat::kJson};
    for (const DumpFormat from : forms) {
        for (const DumpFormat to : forms) {
            std::string error;
            const auto first = DecodeDump(EncodeDump(original, from), from, "x", &error);
            ASSERT_TRUE(first) << DumpFormatName(from) << ": " << error;
            // Encodes what the first step decoded, not the original, so a loss in either of the
            // two steps shows in the comparison. All nine pairs are run, including each form with
            // itself.
            const auto second = DecodeDump(EncodeDump(*first, to), to, "x", &error);
            ASSERT_TRUE(second) << DumpFormatName(to) << ": " << error;
            EXPECT_EQ(second->image, original.image)
                << DumpFormatName(from) << " -> " << DumpFormatName(to);
            // The sample is complete, so even the forms without room for gaps must return every
            // block as present.
            EXPECT_EQ(second->present, original.present);
        }
    }
    // Only JSON has room for the serial and the keys.
    std::string error;
    const auto json =
        DecodeDump(EncodeDump(original, DumpFormat::kJson), DumpFormat::kJson, "x", &error);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->serial, original.serial);
    EXPECT_EQ(json->keyA[3], original.keyA[3]);
    EXPECT_EQ(json->keyB[3], original.keyB[3]);
    // Sector 4 had no key and must come back without one, not with a key of zeros.
    EXPECT_FALSE(json->keyA[4]);
}

TEST(DumpFormats, EmlIsSixtyFourLinesOfHexAndJsonNamesItsParts) {
    const CardDump dump = SampleDump();
    const std::string eml = EncodeDump(dump, DumpFormat::kEml);
    EXPECT_EQ(std::count(eml.begin(), eml.end(), '\n'), 64);
    // Sixteen bytes make 32 digits, and the line end is the 33rd character.
    EXPECT_EQ(eml.substr(0, 33), ToHex(BlockOf(dump.image, 0)) + "\n");

    const std::string json = EncodeDump(dump, DumpFormat::kJson);
    EXPECT_NE(json.find("\"UID\": \"A1B2C3D4\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"63\": \"" + ToHex(BlockOf(dump.image, 63)) + "\""), std::string::npos);
    EXPECT_NE(json.find("\"KeyA\": \"010203040506\""), std::string::npos);
    // Block 3 is the trailer of sector 0; its bytes 6 to 9 lie between the two keys.
    const Block trailer = BlockOf(dump.image, 3);
    EXPECT_NE(
        json.find("\"AccessConditions\": \"" + ToHex(std::span(trailer).subspan(6, 4)) + "\""),
        std::string::npos);
}

TEST(DumpFormats, APartialJsonDumpLeavesOutTheBlocksItLacks) {
    CardDump dump = SampleDump();
    dump.present[9] = false;
    std::string error;
    const auto back =
        DecodeDump(EncodeDump(dump, DumpFormat::kJson), DumpFormat::kJson, "x", &error);
    ASSERT_TRUE(back) << error;
    EXPECT_FALSE(back->present[9]);
    EXPECT_TRUE(back->present[10]);
    // The block comes back as zeros, so only the present mask tells it from a block that really
    // holds zeros.
    EXPECT_EQ(BlockOf(back->image, 9), Block{});
}

TEST(DumpFormats, BadFilesAreRefusedWithoutEchoingTheirContent) {
    const std::string secretBlock = "A0A1A2A3A4A5FF078069B0B1B2B3B4B5";
    std::string eml63;
    for (int i = 0; i < 63; ++i) {
        eml63 += secretBlock + "\n";
    }
    const struct {
        DumpFormat format;
        std::string content;
        const char* reason;
    } cases[] = {
        {DumpFormat::kRaw, std::string(1000, 'x'), "holds 1000 bytes"},
        {DumpFormat::kEml, eml63, "holds 63 blocks"},
        {DumpFormat::kEml, eml63 + secretBlock + "\n" + secretBlock + "\n", "more than 64"},
        {DumpFormat::kEml, eml63 + "A0A1A2A3A4A5FF078069B0B1B2B3B4BZ\n", "line 64: not a block"},
        {DumpFormat::kJson, "{\"blocks\": {\"0\": \"" + secretBlock + "\"", "is not JSON"},
        {DumpFormat::kJson, "[1, 2]", "one object"},
        {DumpFormat::kJson, "{\"blocks\": {\"64\": \"" + secretBlock + "\"}}", "0 to 63"},
        {DumpFormat::kJson, "{\"blocks\": {\"1\": \"A0A1\"}}", "block 1 is not 32 hex digits"},
        {DumpFormat::kJson, "{\"blocks\": {}, \"SectorKeys\": {\"2\": {\"KeyA\": \"A0A1A2\"}}}",
         "sector 2 KeyA is not 12 hex digits"},
        {DumpFormat::kJson, "{\"Card\": {}}", "no \"blocks\""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(DecodeDump(c.content, c.format, "card.x", &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find("A0A1A2"), std::string::npos) << error;
    }
}

TEST(DumpFiles, WrittenWithModeSixHundredAndReadBack) {
    const test_support::ScratchDir scratch("rfcard_dump_files");
    const std::filesystem::path& dir = scratch.path();
    const std::string path = (dir / "card.json").string();
    std::string error;
    { std::ofstream(path) << "old"; }
    // The old file starts out readable by everyone, so a writer that merely truncated it would
    // keep the wrong mode and fail below.
    chmod(path.c_str(), 0644);
    ASSERT_TRUE(WriteDumpFile(path, SampleDump(), DumpFormat::kJson, &error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No form is given, so the reader has to take JSON from the extension.
    const auto back = ReadDumpFile(path, std::nullopt, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->image, SampleDump().image);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
}

}  // namespace
}  // namespace cardkit
