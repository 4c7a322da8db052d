// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/card_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/common/scratch_dir.h"
#include "tools/rfcard/commands/card_view.h"

namespace rfcard {
namespace {

// Covers a card image in its two outward forms: the raw file on disk and the hex text shown to a
// user. The file test writes an image, reads it back and then overwrites the same path with junk,
// so its steps depend on their order. The view tests place single blocks in a zeroed image with
// PutBlock and search the text for exact lines, spacing included.
TEST(CardImageFile, RoundTripAndWrongSizes) {
    const test_support::ScratchDir scratch("rfcard_image");
    const std::string path = (scratch / "card.bin").string();
    CardImage image{};
    for (std::size_t i = 0; i < kImageSize; ++i) {
        // The cast wraps every 256 bytes, so byte 32, the first of block 2, holds the value 32.
        image[i] = static_cast<std::uint8_t>(i);
    }
    std::string error;
    ASSERT_TRUE(WriteImageFile(path, image, &error)) << error;
    const auto back = ReadImageFile(path, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, image);
    EXPECT_EQ(BlockOf(image, 2)[0], 32);

    { std::ofstream(path, std::ios::binary | std::ios::trunc) << "short"; }
    // The stream above lived in its own braces, so its five bytes are flushed before this read.
    EXPECT_FALSE(ReadImageFile(path, &error));
    EXPECT_NE(error.find("holds 5 bytes"), std::string::npos) << error;
    EXPECT_FALSE(ReadImageFile(path + ".none", &error));
    EXPECT_FALSE(WriteImageFile("/nonexistent-dir/x.bin", image, &error));
}

TEST(CardImageView, ShowsSectorsTrailersAndMissingBlocks) {
    CardImage image{};
    PutBlock(&image, 4, Block{'r', 'f', 'c', 'a', 'r', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF});
    BlockMask present{};
    present.fill(true);
    present[5] = false;
    const std::string view = HexView(image, present);
    EXPECT_NE(view.find("sector 1\n   4  72 66 63 61 72 64 00 00  00 00 00 00 00 00 00 FF  "
                        "|rfcard..........|\n"),
              std::string::npos)
        << view;
    EXPECT_NE(view.find("   5  -- missing --\n"), std::string::npos);
    EXPECT_NE(view.find("sector 15\n"), std::string::npos);
}

TEST(CardImageView, TrailerKeysAreHiddenUnlessAsked) {
    CardImage image{};
    PutBlock(
        &image, 7,
        Block{'K', 'E', 'Y', 'A', 'A', 'A', 0xFF, 0x07, 0x80, 0x69, 'K', 'E', 'Y', 'B', 'B', 'B'});
    BlockMask present{};
    present.fill(true);
    const std::string hidden = HexView(image, present);
    // Bytes 0 to 5 and 10 to 15 are starred in both columns; bytes 6 to 9 stay, and 0x69 shows as
    // "i".
    EXPECT_NE(hidden.find("   7  ** ** ** ** ** ** FF 07  80 69 ** ** ** ** ** **  "
                          "|******...i******|  trailer (keys hidden)\n"),
              std::string::npos)
        << hidden;
    // Neither column may leak a key, as text or as hex.
    EXPECT_EQ(hidden.find("KEY"), std::string::npos);
    EXPECT_EQ(hidden.find("4B 45"), std::string::npos);
    const std::string shown = HexView(image, present, true);
    EXPECT_NE(shown.find("   7  4B 45 59 41 41 41 FF 07  80 69 4B 45 59 42 42 42  "
                         "|KEYAAA...iKEYBBB|  trailer\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(ViewHex(BlockOf(image, 7), true, false), "************FF078069************");
    EXPECT_EQ(ViewHex(BlockOf(image, 7), false, false),
              "4B455941414"
              "1FF0780694B4559424242");
}

}  // namespace
}  // namespace rfcard
