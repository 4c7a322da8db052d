#include "tools/rfcard/key_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace rfcard {
namespace {

constexpr const char* kSecret = "A1B2C3D4E5F6";  // never to be seen in any message

TEST(KeyFile, OneKeyServesEverySector) {
    std::string error;
    const auto keys = ParseKeyFileText("# transport\n\n  a1b2c3d4e5f6  \r\n", &error);
    ASSERT_TRUE(keys) << error;
    for (int sector : {0, 7, 15}) {
        EXPECT_EQ(keys->ForSector(sector), (Key{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}));
    }
}

TEST(KeyFile, SixteenKeysGoOnePerSectorInOrder) {
    std::string text;
    for (int s = 0; s < kSectors; ++s) {
        char line[32];
        std::snprintf(line, sizeof line, "0000000000%02X\n", s);
        text += line;
    }
    std::string error;
    const auto keys = ParseKeyFileText(text, &error);
    ASSERT_TRUE(keys) << error;
    EXPECT_EQ(keys->ForSector(0)[5], 0x00);
    EXPECT_EQ(keys->ForSector(9)[5], 0x09);
    EXPECT_EQ(keys->ForSector(15)[5], 0x0F);
}

TEST(KeyFile, BadFilesAreRefusedWithoutShowingTheirKeys) {
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "found 0"},
        {std::string(kSecret) + "\n" + kSecret + "\n", "found 2"},
        {std::string(kSecret) + "\nA1B2C3D4E5F\n", "line 2: not a key of 12 hex digits"},
        {std::string(kSecret) + "0\n", "line 1"},
        {"A1B2C3D4E5FZ\n", "line 1"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseKeyFileText(c.text, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find("A1B2C3"), std::string::npos) << error;
    }
}

TEST(KeyVariable, TheEnvironmentGivesOneKeyAndTheFileWins) {
    static std::string fileKeyPath = ::testing::TempDir() + "rfcard_keys.txt";
    {
        std::ofstream out(fileKeyPath);
        out << "111111111111\n";
    }
    static const char* envValue = nullptr;
    const auto getEnv = [](const char* name) -> const char* {
        return std::string(name) == kKeyEnvironmentVariable ? envValue : nullptr;
    };
    std::string error;

    envValue = nullptr;
    EXPECT_FALSE(LoadKeys(std::nullopt, getEnv, &error));
    EXPECT_NE(error.find("--key-file"), std::string::npos);
    EXPECT_NE(error.find("RFCARD_KEY"), std::string::npos);

    envValue = kSecret;
    auto keys = LoadKeys(std::nullopt, getEnv, &error);
    ASSERT_TRUE(keys) << error;
    EXPECT_EQ(keys->ForSector(3)[0], 0xA1);

    keys = LoadKeys(fileKeyPath, getEnv, &error);
    ASSERT_TRUE(keys) << error;
    EXPECT_EQ(keys->ForSector(3)[0], 0x11);

    envValue = "A1B2C3D4E5F6AA";
    EXPECT_FALSE(LoadKeys(std::nullopt, getEnv, &error));
    EXPECT_NE(error.find("RFCARD_KEY"), std::string::npos);
    EXPECT_EQ(error.find("A1B2C3"), std::string::npos) << error;

    EXPECT_FALSE(LoadKeys(std::string("/nonexistent/keys"), getEnv, &error));
    EXPECT_NE(error.find("cannot read key file"), std::string::npos);
    std::remove(fileKeyPath.c_str());
}

}  // namespace
}  // namespace rfcard
