// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/key_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/common/scratch_dir.h"
#include "tools/rfcard/commands/key_options.h"

namespace rfcard {
namespace {

// Checks how keys are gathered into a KeyRing from key files, key lists, card dumps, the
// environment and the transport key, and in which order they are then tried. The first tests hand
// text or a dump straight to the Add functions; the LoadKeys fixture goes through LoadKeyRing with
// files on disk and a fake environment. First gives the leading key for a sector and type, while
// Origins lists the candidates with their sources. Tests with malformed key text also search the
// messages for the start of the key, which must not leak.
constexpr const char* kSecret = "A1B2C3D4E5F6";  // never to be seen in any message
const Key kSecretKey{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};

// Passing nullopt as the type asks for candidates of both types, so the result shows how A and B
// are interleaved. The order is the order of trying, which is why the tests compare whole vectors.
std::vector<std::string> Origins(const KeyRing& ring, int sector) {
    std::vector<std::string> out;
    for (const KeyCandidate& c : ring.Candidates(sector, std::nullopt)) {
        out.push_back(c.Text());
    }
    return out;
}

TEST(KeyFile, OneKeyServesEverySectorAsTheChosenType) {
    for (const KeyType type : {KeyType::kA, KeyType::kB}) {
        KeyRing ring;
        std::string error;
        // The key is in lower case, has blanks around it and ends in CR LF, and must still parse
        // to the same six bytes.
        ASSERT_TRUE(
            AddKeyFileText("# transport\n\n  a1b2c3d4e5f6  \r\n", type, "key file", &ring, &error))
            << error;
        for (int sector : {0, 7, 15}) {
            ASSERT_NE(ring.First(sector, type), nullptr);
            EXPECT_EQ(ring.First(sector, type)->key, kSecretKey);
            // A lone key is offered as the chosen type only; the other type stays without a
            // candidate.
            EXPECT_EQ(ring.First(sector, type == KeyType::kA ? KeyType::kB : KeyType::kA), nullptr);
        }
        // Comment and blank lines are counted, so the number matches what an editor shows: the key
        // is on the third line.
        EXPECT_EQ(ring.First(3, type)->origin.Text(), "key file line 3");
    }
}

TEST(KeyFile, SixteenLinesOfKeyAAndKeyBGoOnePerSector) {
    std::string text = "# sector keys: A B\n";
    for (int s = 0; s < kSectors; ++s) {
        // A line takes 12 digits, a space, 12 digits and a newline, 26 characters plus the
        // terminating zero, so 48 is ample.
        char line[48];
        std::snprintf(line, sizeof line, "AAAAAAAAAA%02X BBBBBBBBBB%02X\n", s, s);
        // The dash keeps the line in place, so the sectors after it do not shift; it just leaves
        // key B of this sector without a candidate.
        text += s == 4 ? "AAAAAAAAAA04 -\n" : line;  // key B of sector 4 not known
    }
    KeyRing ring;
    std::string error;
    ASSERT_TRUE(AddKeyFileText(text, KeyType::kA, "key file", &ring, &error)) << error;
    EXPECT_EQ(ring.First(9, KeyType::kA)->key[5], 0x09);
    EXPECT_EQ(ring.First(9, KeyType::kB)->key, (Key{0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0x09}));
    EXPECT_EQ(ring.First(4, KeyType::kB), nullptr);
    EXPECT_EQ(ring.First(15, KeyType::kB)->origin.Text(), "key file line 17");
    // Key A first, then key B.
    EXPECT_EQ(Origins(ring, 2),
              (std::vector<std::string>{"key A (key file line 4)", "key B (key file line 4)"}));
}

TEST(KeyFile, BadFilesAreRefusedWithoutShowingTheirKeys) {
    // A key file holds either one key for all sectors or one line per sector, so two good keys are
    // refused by their count. Other rows break a single key: one digit short, one too many, or a
    // character that is not hex.
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "found 0"},
        {std::string(kSecret) + "\n" + kSecret + "\n", "found 2"},
        {std::string(kSecret) + "\nA1B2C3D4E5F\n", "line 2: not a key of 12 hex digits"},
        {std::string(kSecret) + "0\n", "line 1"},
        {"A1B2C3D4E5FZ\n", "line 1"},
        {std::string(kSecret) + " " + kSecret + " " + kSecret + "\n", "more than two keys"},
        {std::string(kSecret) + " A1B2C3D4E5\n", "line 1: key B: not a key"},
    };
    for (const auto& c : cases) {
        KeyRing ring;
        std::string error;
        EXPECT_FALSE(AddKeyFileText(c.text, KeyType::kA, "key file", &ring, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // These six digits begin the full key and also its shortened and altered forms in the
        // table, so one search catches a partial echo too.
        EXPECT_EQ(error.find("A1B2C3"), std::string::npos) << error;
    }
}

TEST(KeyList, EveryLineIsACandidateForEverySectorNamedByItsLine) {
    KeyRing ring;
    std::string error;
    ASSERT_TRUE(AddKeyListText("# tried in order\n111111111111\n\n222222222222\n111111111111\n",
                               KeyType::kB, &ring, &error))
        << error;
    // The repeated key is tried once, under its first line.
    EXPECT_EQ(Origins(ring, 11),
              (std::vector<std::string>{"key B (key list line 2)", "key B (key list line 4)"}));
    // A list with nothing but comments is an error, not an empty success.
    EXPECT_FALSE(AddKeyListText("# nothing\n", KeyType::kA, &ring, &error));
    EXPECT_NE(error.find("no keys"), std::string::npos);
    // One bad line refuses the list although the line before it holds a good key.
    EXPECT_FALSE(
        AddKeyListText(std::string(kSecret) + "\nnot-a-key\n", KeyType::kA, &ring, &error));
    EXPECT_NE(error.find("key list line 2"), std::string::npos);
    EXPECT_EQ(error.find("A1B2C3"), std::string::npos) << error;
}

TEST(KeysFromImage, KnownKeysComeFromTheKeyListElseTheTrailersAndZerosCountAsUnknown) {
    // A sector has four blocks and the last is its trailer, so sector 1 ends in block 1 * 4 + 3 =
    // 7. The first six bytes of a trailer are key A and the last six key B, with the access bytes
    // between them.
    CardDump dump;
    // With all blocks marked present, a key missing below is due to its zero bytes and not to an
    // absent block.
    dump.present.fill(true);
    // Sector 0: key A zeros (as a card shows it), key B in the trailer.
    PutBlock(&dump.image, 3, Block{0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 1, 2, 3, 4, 5, 6});
    // Sector 1: key A in the trailer.
    PutBlock(&dump.image, 7, Block{9, 9, 9, 9, 9, 9, 0xFF, 0x07, 0x80, 0x69, 0, 0, 0, 0, 0, 0});
    // Sector 2: the dump's key list holds key A.
    dump.keyA[2] = Key{7, 7, 7, 7, 7, 7};
    KeyRing ring;
    AddDumpKeys(dump, "card.json", &ring);
    EXPECT_EQ(ring.First(0, KeyType::kA), nullptr);
    EXPECT_EQ(ring.First(0, KeyType::kB)->key, (Key{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ring.First(1, KeyType::kA)->key, (Key{9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(ring.First(1, KeyType::kB), nullptr);
    // No trailer was put in block 11, so this key can only have come from keyA.
    EXPECT_EQ(ring.First(2, KeyType::kA)->key, (Key{7, 7, 7, 7, 7, 7}));
    EXPECT_EQ(ring.First(2, KeyType::kA)->origin.Text(), "card.json sector 2");
    EXPECT_EQ(ring.First(5, KeyType::kA), nullptr);
}

class LoadKeys : public ::testing::Test {
  protected:
    // envValue is static and outlives each fixture object, so it is cleared here; otherwise a
    // value set by one test would reach the next.
    void SetUp() override {
        std::ofstream(dir / "keys.txt") << "111111111111\n";
        std::ofstream(dir / "list.txt") << "222222222222\n";
        envValue = nullptr;
    }
    // LoadKeyRing is given this as a plain function pointer, which carries no fixture object. That
    // is why both the function and the value it returns are static. Other variable names read as
    // unset.
    static const char* GetEnv(const char* name) {
        return std::string(name) == kKeyEnvironmentVariable ? envValue : nullptr;
    }
    std::optional<KeyRing> Load(KeySettings settings) {
        return LoadKeyRing(settings, &GetEnv, &error);
    }

    test_support::ScratchDir scratch{"rfcard_key_source"};
    std::filesystem::path dir = scratch.path();
    std::string error;
    static inline const char* envValue = nullptr;
};

TEST_F(LoadKeys, SourcesCombineInTheirOrderAndTheTransportKeyOnlyWhenAsked) {
    // With no source at all loading fails, and the message has to name each way of giving a key.
    EXPECT_FALSE(Load({}));
    for (const char* named :
         {"--key-file", "--key-list", "--keys-from-image", "RFCARD_KEY", "--transport-key"}) {
        EXPECT_NE(error.find(named), std::string::npos) << named << ": " << error;
    }

    envValue = kSecret;
    auto ring = Load({});
    ASSERT_TRUE(ring) << error;
    EXPECT_EQ(Origins(*ring, 3), std::vector<std::string>{"key A (RFCARD_KEY)"});

    // Given files win over the environment; the transport key comes last, for A and B.
    ring = Load({.keyFile = (dir / "keys.txt").string(),
                 .keyList = (dir / "list.txt").string(),
                 .transportKey = true});
    ASSERT_TRUE(ring) << error;
    // The file keys are loaded as type A, so the transport key is the only key B and First returns
    // it for that type.
    EXPECT_EQ(Origins(*ring, 3),
              (std::vector<std::string>{"key A (key file line 1)", "key A (key list line 1)",
                                        "key A (--transport-key)", "key B (--transport-key)"}));
    EXPECT_EQ(ring->First(3, KeyType::kB)->key, kTransportKey);

    // Fourteen digits instead of twelve: the message names the variable but must not show its
    // value.
    envValue = "A1B2C3D4E5F6AA";
    EXPECT_FALSE(Load({}));
    EXPECT_NE(error.find("RFCARD_KEY"), std::string::npos);
    EXPECT_EQ(error.find("A1B2C3"), std::string::npos) << error;
}

TEST_F(LoadKeys, UnreadableSourcesAreNamed) {
    EXPECT_FALSE(Load({.keyFile = std::string("/nonexistent/keys")}));
    EXPECT_NE(error.find("key file: cannot read /nonexistent/keys"), std::string::npos) << error;
    // The failure found by the file reader must come through in the message of the loader.
    EXPECT_FALSE(Load({.keyList = dir.string()}));  // a folder
    EXPECT_NE(error.find("it is a folder"), std::string::npos) << error;
    // The temporary stream creates a file of zero length and closes it at once, which gives an
    // image with no card data.
    std::ofstream(dir / "empty.bin");
    EXPECT_FALSE(Load({.keysFromImage = (dir / "empty.bin").string()}));
    EXPECT_NE(error.find("--keys-from-image"), std::string::npos) << error;
}

}  // namespace
}  // namespace rfcard
