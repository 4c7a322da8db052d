// SPDX-License-Identifier: MIT
// The card template reader (nlohmann-json underneath) on any text: templates are written by hand.
//
// Invariants: no crash, hang or unbounded memory on any input (nesting beyond the limit is
// refused); a refusal names the file but quotes no key of it; a template that is read holds no
// block 0 and no trailer among its blocks, names its trailers' keys with valid names, comes out
// of the writer without any of the keys it holds, and reads back from it the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/card_text.h"
#include "tools/cardkit/card/template_json.h"
#include "tools/cardkit/run/issue_card.h"

#include <nlohmann/json.hpp>

using namespace cardkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto file = DecodeTemplate(text, "card.json", &error);
    if (!file) {
        FUZZ_CHECK(error.rfind("card.json", 0) == 0);
        rfenc::fuzz::CheckNoKeyQuoted(text, error);
        return 0;
    }
    FUZZ_CHECK(!file->card.blocks[0].has_value());
    for (int b = 0; b < kBlocks; ++b) {
        FUZZ_CHECK(!IsTrailer(b) || !file->card.blocks[static_cast<std::size_t>(b)].has_value());
    }
    for (const std::string& name : KeyNamesIn(file->card)) {
        FUZZ_CHECK(IsKeyName(name));
    }
    // Whatever the template names, checking it against its own keys finds problems, never a
    // key: its messages quote no key of the text either.
    for (const std::string& problem : CheckTemplate(file->card, file->keys, KeyType::kA, false)) {
        rfenc::fuzz::CheckNoKeyQuoted(text, problem);
    }
    const nlohmann::json value = TemplateToJson(file->card, file->description);
    FUZZ_CHECK(!value.contains("keys"));
    const std::string written = value.dump();
    const auto again = DecodeTemplate(written, "again.json", &error);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->description == file->description);
    FUZZ_CHECK(again->card.blocks == file->card.blocks);
    FUZZ_CHECK(again->keys.Empty());
    for (int s = 0; s < kSectors; ++s) {
        const auto& a = file->card.trailers[static_cast<std::size_t>(s)];
        const auto& b = again->card.trailers[static_cast<std::size_t>(s)];
        FUZZ_CHECK(a.has_value() == b.has_value());
        if (a) {
            FUZZ_CHECK(a->keyA == b->keyA && a->keyB == b->keyB && a->access == b->access &&
                       a->userByte == b->userByte);
        }
    }
    return 0;
}
