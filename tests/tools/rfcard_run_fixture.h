// SPDX-License-Identifier: MIT
// The built rfcard run as a host would, against the emulators it starts itself (--emulate), for
// each library: the fixture, its test card and the helpers the run tests share.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/rfcard_process.h"
#include "tools/cardkit/card/geometry.h"
#include "tools/cardkit/text/hex.h"

namespace rfcard::run_test {

using namespace cardkit;

namespace fs = std::filesystem;
using rfcard_process::Describe;
using rfcard_process::ReadAll;
using rfcard_process::RunResult;

inline CardImage ReadImage(const fs::path& path) {
    const std::string bytes = ReadAll(path);
    CardImage image{};
    EXPECT_EQ(bytes.size(), kImageSize) << path;
    std::copy_n(bytes.begin(), std::min(bytes.size(), kImageSize), image.begin());
    return image;
}

inline void WriteImage(const fs::path& path, const CardImage& image) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), kImageSize);
}

inline Block BlockAt(const CardImage& image, int block) {
    Block b{};
    std::copy_n(image.begin() + block * 16, 16, b.begin());
    return b;
}

// Sector s has key A A0A1A2A3A4<s> (sector 0's key holds a zero byte) and key B B0B1B2B3B4B5.
inline constexpr const char* kKeyPrefix = "A0A1A2A3A4";

inline CardImage TestCard() {
    CardImage image{};
    const std::uint8_t head[16] = {0xA1, 0xB2, 0xC3, 0xD4, 0x04, 0x08, 0x04, 0x00,
                                   0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};
    std::copy(std::begin(head), std::end(head), image.begin());
    for (int s = 0; s < kSectors; ++s) {
        const std::uint8_t trailer[16] = {
            0xA0, 0xA1, 0xA2, 0xA3, 0xA4, static_cast<std::uint8_t>(s),
            0xFF, 0x07, 0x80, 0x69, 0xB0, 0xB1,
            0xB2, 0xB3, 0xB4, 0xB5};
        std::copy(std::begin(trailer), std::end(trailer), image.begin() + (s * 4 + 3) * 16);
    }
    for (int b = 1; b < kBlocks; ++b) {
        if (!IsTrailer(b)) {
            image[static_cast<std::size_t>(b * 16)] = static_cast<std::uint8_t>(b);
        }
    }
    return image;
}

class RfcardRun : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        card = dir / "card.bin";
        keyFile = dir / "keys.txt";
        WriteImage(card, TestCard());
        std::ofstream keys(keyFile);
        for (int s = 0; s < kSectors; ++s) {
            char line[32];
            std::snprintf(line, sizeof line, "%s%02X\n", kKeyPrefix, s);
            keys << line;
        }
    }
    void TearDown() override {
        // No key given to the tool, nor key B of the card, shows in anything a run printed.
        for (const char* key : {"A0A1A2A3A4", "A0 A1 A2 A3 A4", "B0B1B2B3B4B5", "B0 B1 B2 B3 B4"}) {
            std::string lower = key;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            EXPECT_EQ(allOutput.find(key), std::string::npos) << "a key was shown: " << key;
            EXPECT_EQ(allOutput.find(lower), std::string::npos) << "a key was shown: " << lower;
        }
    }

    const char* Library() const { return GetParam(); }
    bool Corvex() const { return std::string(Library()) == "corvex"; }

    // rfcard --lib LIB --emulate --emu-card CARD --key-file KEYS ARGS... (without the key file
    // for commands that take no keys); with `stdoutPath`, its standard output goes to that file.
    RunResult Rfcard(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                     bool withKeyFile = true, const std::string& stdoutPath = "") {
        RunResult run =
            rfcard_process::Run(Args(args, withKeyFile), env, dir, std::nullopt, stdoutPath);
        allOutput += run.out + run.err;
        return run;
    }
    // The command line Rfcard runs.
    std::vector<std::string> Args(const std::vector<std::string>& args, bool withKeyFile = true) {
        std::vector<std::string> all{"--lib", Library(), "--emulate", "--emu-card", card.string()};
        if (withKeyFile) {
            all.insert(all.end(), {"--key-file", keyFile.string()});
        }
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    rfcard_process::TestFolder folder;
    const fs::path& dir = folder.Path();
    fs::path card, keyFile;
    std::string allOutput;
};

inline const std::string kData5 = "00112233445566778899AABBCCDDEEFF";  // holds a zero byte
inline const std::string kData9 = "0102030405060708090A0B0C0D0E0F10";

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

}  // namespace rfcard::run_test
