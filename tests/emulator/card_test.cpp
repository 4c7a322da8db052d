// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "emulator/card.h"
#include "emulator/card_file.h"
#include "emulator/encoder.h"

namespace rfenc::emu {
namespace {

// Gives a block of one repeated value, which makes a written block easy to tell from a new card's
// content.
Block Filled(std::uint8_t value) {
    Block b;
    b.fill(value);
    return b;
}

// RawBlock shows the stored bytes with nothing masked, so key A can be compared here. Byte 4 of
// block 0 is the XOR of the four serial bytes: 11^22 = 33, ^33 = 00, ^44 = 44.
TEST(Card, NewCardHasSerialCheckByteAndTransportTrailers) {
    Card card = Card::New({0x11, 0x22, 0x33, 0x44});
    Block b0 = card.RawBlock(0);
    EXPECT_EQ(b0[0], 0x11);
    EXPECT_EQ(b0[3], 0x44);
    EXPECT_EQ(b0[4], 0x11 ^ 0x22 ^ 0x33 ^ 0x44);
    for (int sector = 0; sector < kSectors; ++sector) {
        Block raw = card.RawBlock(TrailerOf(sector));
        const Block expected{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07,
                             0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(raw, expected) << "sector " << sector;
    }
}

// Block 7 is the trailer of sector 1. Read blanks its first six bytes but leaves key B visible,
// and the last check proves that only the returned copy is blanked: the card still holds the real
// key A.
TEST(Card, ReadingATrailerShowsKeyAAsZeros) {
    Card card = Card::New();
    auto trailer = card.Read(7);
    ASSERT_TRUE(trailer);
    const Block expected{0,    0,    0,    0,    0,    0,    0xFF, 0x07,
                         0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(*trailer, expected);
    EXPECT_EQ(card.TrailerKey(1, KeyType::kA), kTransportKey);
}

// The card has 64 blocks, 0 to 63, so 64 is the first number past the end. Card itself asks for no
// authentication, as the write to block 1 shows; that rule is kept by Encoder.
TEST(Card, BlockZeroAndOutOfRangeBlocksCannotBeWritten) {
    Card card = Card::New();
    const Block before = card.RawBlock(0);
    EXPECT_FALSE(card.Write(0, Filled(0x55)));
    EXPECT_FALSE(card.Write(64, Filled(0x55)));
    EXPECT_FALSE(card.Write(-1, Filled(0x55)));
    EXPECT_EQ(card.RawBlock(0), before);
    EXPECT_FALSE(card.Read(64));
    EXPECT_TRUE(card.Write(1, Filled(0x55)));
    EXPECT_EQ(*card.Read(1), Filled(0x55));
}

TEST(Card, ImageOfWrongSizeIsRejected) {
    std::vector<std::uint8_t> image(kImageSize);
    EXPECT_TRUE(Card::FromImage(image));
    // One byte too few and one too many are both refused, so the size must match exactly.
    image.pop_back();
    EXPECT_FALSE(Card::FromImage(image));
    image.resize(kImageSize + 1);
    EXPECT_FALSE(Card::FromImage(image));
}

// A card image file in a fresh temporary folder.
class CardFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/rfenc-emu-card-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ / "card.mfd";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    std::filesystem::path path_;
};

TEST_F(CardFileTest, SaveAndLoadRoundTripWithoutLeavingTemporaryFiles) {
    Card card = Card::New({1, 2, 3, 4});
    ASSERT_TRUE(card.Write(9, Filled(0x3C)));
    std::string error;
    ASSERT_TRUE(SaveCardFile(path_, card, &error)) << error;
    EXPECT_EQ(std::filesystem::file_size(path_), kImageSize);
    auto loaded = LoadOrCreateCard(path_, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->Image(), card.Image());
    // A single entry in the folder means that the card file is all that saving left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator{}),
              1);
}

// A missing file is no error and gives the same card as Card::New() without a serial. A file of
// the wrong size is refused instead of being replaced by a new card, and the error text names the
// size needed.
TEST_F(CardFileTest, MissingFileGivesNewCardAndBadSizeIsRefused) {
    std::string error;
    auto fresh = LoadOrCreateCard(path_, &error);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Image(), Card::New().Image());

    // The stream is a temporary, closed at the end of this statement, so all 1000 bytes are in the
    // file before it is loaded.
    std::ofstream(path_, std::ios::binary) << std::string(1000, 'x');
    EXPECT_FALSE(LoadOrCreateCard(path_, &error));
    EXPECT_NE(error.find("1024"), std::string::npos);
    EXPECT_EQ(LoadCardFile(path_).status, CardFileStatus::kBadSize);
}

// Only bit 2 counts: 0x0C is binary 1100 and has it set, while 0x01 does not.
TEST(KeyTypeFromSelector, Bit2ChoosesKeyB) {
    EXPECT_EQ(KeyTypeFromSelector(0), KeyType::kA);
    EXPECT_EQ(KeyTypeFromSelector(4), KeyType::kB);
    EXPECT_EQ(KeyTypeFromSelector(0x0C), KeyType::kB);
    EXPECT_EQ(KeyTypeFromSelector(0x01), KeyType::kA);
}

// Each test starts with a new card, whose sectors all have the transport keys, and with no key
// loaded into the encoder.
class EncoderTest : public ::testing::Test {
  protected:
    Encoder encoder_{Card::New()};
};

TEST_F(EncoderTest, AuthenticatesWithKeyAOrKeyB) {
    Key keyB{1, 2, 3, 4, 5, 6};
    // Taken with RawBlock because Read would return key A as zeros, and writing that back would
    // replace the key A used below. Key B starts at byte 10, after 6 bytes of key A and 4 of
    // access data.
    Block trailer = encoder_.GetCard().RawBlock(TrailerOf(2));
    std::copy(keyB.begin(), keyB.end(), trailer.begin() + 10);
    // This is a copy, so the changed trailer reaches the encoder only through SetCard.
    Card card = encoder_.GetCard();
    ASSERT_TRUE(card.Write(TrailerOf(2), trailer));
    encoder_.SetCard(card);

    EXPECT_FALSE(encoder_.Authenticate(2, KeyType::kA)) << "no key loaded";
    encoder_.LoadKey(2, KeyType::kA, kTransportKey);
    EXPECT_TRUE(encoder_.Authenticate(2, KeyType::kA));
    encoder_.LoadKey(2, KeyType::kB, kTransportKey);
    // The attempt fails although key A had just opened the same sector, and it takes that earlier
    // success away too.
    EXPECT_FALSE(encoder_.Authenticate(2, KeyType::kB)) << "wrong key B";
    EXPECT_FALSE(encoder_.AuthenticatedSector()) << "a failed attempt ends authentication";
    encoder_.LoadKey(2, KeyType::kB, keyB);
    EXPECT_TRUE(encoder_.Authenticate(2, KeyType::kB));
    EXPECT_FALSE(encoder_.Authenticate(3, KeyType::kB)) << "keys are per sector";
}

// Sector 1 is blocks 4 to 7 and sector 2 is blocks 8 to 11. Loading a key opens nothing by itself,
// and only one sector is open at a time: authenticating sector 2 closes sector 1.
TEST_F(EncoderTest, BlocksAreReachableOnlyInTheSectorLastAuthenticated) {
    EXPECT_FALSE(encoder_.Read(4));
    EXPECT_FALSE(encoder_.Write(4, Filled(1)));
    encoder_.LoadKey(1, KeyType::kA, kTransportKey);
    encoder_.LoadKey(2, KeyType::kA, kTransportKey);
    ASSERT_TRUE(encoder_.Authenticate(1, KeyType::kA));
    EXPECT_TRUE(encoder_.Write(5, Filled(0x42)));
    EXPECT_EQ(*encoder_.Read(5), Filled(0x42));
    EXPECT_FALSE(encoder_.Read(8));
    ASSERT_TRUE(encoder_.Authenticate(2, KeyType::kA));
    EXPECT_FALSE(encoder_.Read(5)) << "sector 1 is no longer authenticated";
    EXPECT_TRUE(encoder_.Read(8));
}

TEST_F(EncoderTest, HaltEndsAuthenticationAndIsRefusedWithoutCard) {
    encoder_.LoadKey(0, KeyType::kA, kTransportKey);
    ASSERT_TRUE(encoder_.Authenticate(0, KeyType::kA));
    EXPECT_TRUE(encoder_.Halt());
    EXPECT_FALSE(encoder_.Read(1));
    encoder_.SetCardPresent(false);
    EXPECT_FALSE(encoder_.Halt());
    EXPECT_FALSE(encoder_.DetectCard());
    // The key for sector 0 is still loaded and was accepted before, so the refusal comes from the
    // absent card.
    EXPECT_FALSE(encoder_.Authenticate(0, KeyType::kA));
}

// The read succeeds in the same session, so the refused write is due to the block and not to a
// lost authentication.
TEST_F(EncoderTest, BlockZeroStaysReadOnlyEvenWhenAuthenticated) {
    encoder_.LoadKey(0, KeyType::kA, kTransportKey);
    ASSERT_TRUE(encoder_.Authenticate(0, KeyType::kA));
    EXPECT_FALSE(encoder_.Write(0, Filled(0)));
    EXPECT_TRUE(encoder_.Read(0));
}

}  // namespace
}  // namespace rfenc::emu
