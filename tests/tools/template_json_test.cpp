// SPDX-License-Identifier: MIT
// Card templates in JSON: read from text, from a file and from a value parsed already, into the
// core's CardTemplate; refused with the place of the fault and never a key's text.
#include "tools/cardkit/card/template_json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/common/scratch_dir.h"
#include "tools/cardkit/card/key_source.h"
#include "tools/cardkit/run/issue_card.h"
#include "tools/cardkit/text/hex.h"

namespace cardkit {
namespace {

constexpr const char* kSecret = "A1B2C3D4E5F6";  // never to be seen in any message

const char* const kRoom = R"({
  "description": "room card",
  "blocks": { "4": "00112233445566778899aabbccddeeff", "9": "0102030405060708090A0B0C0D0E0F10" },
  "trailers": {
    "1": { "key_a": "hotel-a", "key_b": "hotel-b" },
    "2": { "key_a": "hotel-a", "key_b": "hotel_b.2", "access": "7F0788", "user_byte": "00" }
  }
})";

TEST(TemplateJson, BlocksAndTrailersWithNamedKeysAndTheFactoryDefaults) {
    std::string error;
    const auto file = DecodeTemplate(kRoom, "room.json", &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->description, "room card");
    EXPECT_TRUE(file->keys.Empty());  // a template names its keys, it holds none
    EXPECT_EQ(ToHex(*file->card.blocks[4]), "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(ToHex(*file->card.blocks[9]), "0102030405060708090A0B0C0D0E0F10");
    int blocks = 0;
    for (const auto& block : file->card.blocks) {
        blocks += block.has_value() ? 1 : 0;
    }
    EXPECT_EQ(blocks, 2);
    const TrailerTemplate& one = *file->card.trailers[1];
    EXPECT_EQ(one.keyA, "hotel-a");
    EXPECT_EQ(one.keyB, "hotel-b");
    EXPECT_EQ(one.access, (AccessBytes{0xFF, 0x07, 0x80}));
    EXPECT_EQ(one.userByte, 0x69);
    const TrailerTemplate& two = *file->card.trailers[2];
    EXPECT_EQ(two.keyB, "hotel_b.2");
    EXPECT_EQ(two.access, (AccessBytes{0x7F, 0x07, 0x88}));
    EXPECT_EQ(two.userByte, 0x00);
    EXPECT_FALSE(file->card.trailers[0]);
    EXPECT_EQ(KeyNamesIn(file->card),
              (std::vector<std::string>{"hotel-a", "hotel-b", "hotel_b.2"}));
}

TEST(TemplateJson, AValueParsedAlreadyAndTheWrittenFormReadTheSame) {
    std::string error;
    const auto fromText = DecodeTemplate(kRoom, "room.json", &error);
    ASSERT_TRUE(fromText) << error;
    // A service gets the template inside a request it parsed itself.
    const nlohmann::json request = {{"method", "issue"},
                                    {"params", {{"template", nlohmann::json::parse(kRoom)}}}};
    const auto fromValue =
        TemplateFromJson(request["params"]["template"], "params.template", &error);
    ASSERT_TRUE(fromValue) << error;
    const nlohmann::json written = TemplateToJson(fromText->card, fromText->description);
    const auto again = TemplateFromJson(written, "again", &error);
    ASSERT_TRUE(again) << error;
    for (const auto* other : {&*fromValue, &*again}) {
        EXPECT_EQ(other->description, fromText->description);
        EXPECT_EQ(other->card.blocks, fromText->card.blocks);
        for (int s = 0; s < kSectors; ++s) {
            const auto& a = fromText->card.trailers[static_cast<std::size_t>(s)];
            const auto& b = other->card.trailers[static_cast<std::size_t>(s)];
            ASSERT_EQ(a.has_value(), b.has_value()) << s;
            if (a) {
                EXPECT_EQ(a->keyA, b->keyA);
                EXPECT_EQ(a->keyB, b->keyB);
                EXPECT_EQ(a->access, b->access);
                EXPECT_EQ(a->userByte, b->userByte);
            }
        }
    }
    const auto refused = TemplateFromJson(nlohmann::json::array(), "params.template", &error);
    EXPECT_FALSE(refused);
    EXPECT_EQ(error, "params.template: a template is one JSON object");
}

TEST(TemplateJson, KeyBytesOnlyWhereTheUserPutThemAndNeverInTheWrittenForm) {
    std::string error;
    const auto file = DecodeTemplate(
        R"({"trailers": {"5": {"key_a": "k", "key_b": "k"}}, "keys": {"k": "a1b2c3d4e5f6"}})",
        "own-keys.json", &error);
    ASSERT_TRUE(file) << error;
    ASSERT_NE(file->keys.Find("k"), nullptr);
    EXPECT_EQ(ToHex(*file->keys.Find("k")), kSecret);
    EXPECT_TRUE(CheckTemplate(file->card, file->keys, KeyType::kA, false).empty());
    EXPECT_EQ(TemplateToJson(file->card, "").dump().find(kSecret), std::string::npos);
}

TEST(TemplateJson, WhatCannotBeATemplateIsRefusedByItsPlaceNeverByAKey) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "t.json is not JSON: not valid JSON at byte 1"},
        {R"({"blocks": {"4": "A1B2C3D4E5F6)", "t.json is not JSON"},
        {"[1, 2]", "t.json: a template is one JSON object"},
        {"{}", "t.json: no \"blocks\" and no \"trailers\""},
        {R"({"blocks": {}, "trailers": {}})", "t.json: \"blocks\" and \"trailers\" name nothing"},
        {R"({"blocks": {}, "sectors": {}})", "t.json: unknown member 'sectors'"},
        {R"({"blocks": {}, "A1B2C3D4E5F6": 1})", "unknown member (a name that looks like a key)"},
        {R"({"blocks": []})", "\"blocks\" is not an object"},
        {R"({"blocks": {"0": "00000000000000000000000000000000"}})", "block 0 holds the serial"},
        {R"({"blocks": {"7": "00000000000000000000000000000000"}})",
         "block 7 is sector 1's trailer: give it under \"trailers\""},
        {R"({"blocks": {"64": "00000000000000000000000000000000"}})",
         "\"blocks\" names '64', not a block from 1 to 63"},
        {R"({"blocks": {"04": "00000000000000000000000000000000"}})", "names '04'"},
        {R"({"blocks": {"4": "A1B2C3D4E5F6A1B2C3D4E5F6A1B2C3D4E5"}})",
         "block 4 is not 32 hex digits"},
        {R"({"blocks": {"4": 12}})", "block 4 is not 32 hex digits"},
        {R"({"trailers": {"16": {}}})", "names '16', not a sector from 0 to 15"},
        {R"({"trailers": {"1": "A1B2C3D4E5F6"}})", "trailer of sector 1: not an object"},
        {R"({"trailers": {"1": {"key_a": "x"}}})", "trailer of sector 1: no key_b"},
        {R"({"trailers": {"1": {"key_a": "x", "key_b": "a b"}}})",
         "trailer of sector 1: key_b is not a key name"},
        {R"({"trailers": {"1": {"key_a": "x", "key_b": 7}}})", "key_b is not a key name"},
        // A key where its name belongs is refused without being shown.
        {R"({"trailers": {"1": {"key_a": "A1B2C3D4E5F6", "key_b": "y"}}})",
         "trailer of sector 1: key_a is not a key name"},
        {R"({"trailers": {"1": {"key_a": "x", "key_b": "y", "keyB": "z"}}})",
         "trailer of sector 1: unknown member 'keyB'"},
        {R"({"trailers": {"1": {"key_a": "x", "key_b": "y", "access": "FF07"}}})",
         "access is not 6 hex digits"},
        {R"({"trailers": {"1": {"key_a": "x", "key_b": "y", "user_byte": "6"}}})",
         "user_byte is not 2 hex digits"},
        {R"({"blocks": {}, "keys": {"k": "A1B2C3D4E5"}})", "key 'k' is not 12 hex digits"},
        {R"({"blocks": {}, "keys": {"A1B2C3D4E5F6": "A1B2C3D4E5"}})",
         "holds (a name that looks like a key), not a key name"},
        {R"({"blocks": {}, "keys": {"": "A1B2C3D4E5F6"}})", "not a key name"},
        {R"({"blocks": {}, "description": 5})", "\"description\" is not text"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(DecodeTemplate(c.text, "t.json", &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n" << error;
        EXPECT_EQ(error.rfind("t.json", 0), 0u) << error;
        EXPECT_EQ(error.find(kSecret), std::string::npos) << error;
    }
    std::string deep(100, '[');
    std::string error;
    EXPECT_FALSE(DecodeTemplate(deep + std::string(100, ']'), "t.json", &error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

TEST(TemplateJson, TheExampleTemplateReadsFromItsFileAndIssuesWithAKeyFilesNames) {
    std::string error;
    const auto file = ReadTemplateFile(RFENC_EXAMPLE_TEMPLATE, &error);
    ASSERT_TRUE(file) << error;
    EXPECT_TRUE(file->keys.Empty());
    NamedKeys named;
    KeyRing ring;
    ASSERT_TRUE(
        AddKeyFileText("# the hotel's keys\nhotel-a = A0A1A2A3A4A5\n"
                       "hotel-b=B0B1B2B3B4B5\n",
                       KeyType::kA, "key file", &ring, &error, &named))
        << error;
    EXPECT_TRUE(ring.Empty());  // named keys only: no sector's key
    EXPECT_EQ(named.Names(), (std::vector<std::string>{"hotel-a", "hotel-b"}));
    EXPECT_TRUE(CheckTemplate(file->card, named, KeyType::kA, false).empty());

    test_support::ScratchDir dir("template");
    const auto missing = ReadTemplateFile((dir.path() / "none.json").string(), &error);
    EXPECT_FALSE(missing);
    EXPECT_NE(error.find("none.json"), std::string::npos) << error;
    std::ofstream(dir.path() / "big.json") << std::string(kMaxTemplateFileBytes + 1, ' ');
    EXPECT_FALSE(ReadTemplateFile((dir.path() / "big.json").string(), &error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST(TemplateJson, NamedKeyLinesOfAKeyFileAreCheckedLikeItsOtherLines) {
    const struct {
        const char* text;
        const char* error;  // "" when read
    } cases[] = {
        {"FFFFFFFFFFFF\nroom = A1B2C3D4E5F6\n", ""},  // one sector key line and a named key
        {"room = A1B2C3D4E5F6\nroom = A1B2C3D4E5F6\n",
         "key file line 2: this name is given on an earlier line too"},
        {"a room = A1B2C3D4E5F6\n", "key file line 1: not a key name"},
        {"= A1B2C3D4E5F6\n", "key file line 1: not a key name"},
        {"room = A1B2C3D4E5\n", "key file line 1: not a key of 12 hex digits"},
        {"room = A1B2C3D4E5F6\nFFFFFFFFFFFF\nFFFFFFFFFFFF\n", "found 2"},
    };
    for (const auto& c : cases) {
        KeyRing ring;
        NamedKeys named;
        std::string error;
        const bool read = AddKeyFileText(c.text, KeyType::kA, "key file", &ring, &error, &named);
        EXPECT_EQ(read, std::string(c.error).empty()) << c.text << error;
        if (!read) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(error.find(kSecret), std::string::npos) << error;
        }
    }
    // Without a place for names the file still reads, its sector keys alike.
    KeyRing ring;
    std::string error;
    ASSERT_TRUE(AddKeyFileText("FFFFFFFFFFFF\nroom = A1B2C3D4E5F6\n", KeyType::kA, "key file",
                               &ring, &error));
    EXPECT_EQ(ring.First(3, KeyType::kA)->key, kTransportKey);
    EXPECT_EQ(ring.Candidates(3, std::nullopt).size(), 1u);
}

}  // namespace
}  // namespace cardkit
