// SPDX-License-Identifier: MIT
// The .eml dump reader (64 lines of 32 hex digits) on any text.
//
// Invariants: a refusal names the file and the line but quotes none of its text; a dump that is
// read holds all 64 blocks, each the hex digits of its line, and the writer's text reads back
// as the same image.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/card_text.h"
#include "tools/cardkit/card/dump_formats.h"
#include "tools/cardkit/text/hex.h"

using namespace cardkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto dump = DecodeDump(text, DumpFormat::kEml, "card.eml", &error);
    if (!dump) {
        FUZZ_CHECK(error.rfind("card.eml", 0) == 0);
        rfenc::fuzz::CheckNoKeyQuoted(text, error);
        return 0;
    }
    for (const bool present : dump->present) {
        FUZZ_CHECK(present);
    }
    // Each block's digits stand in the text, in order.
    std::size_t from = 0;
    for (int b = 0; b < kBlocks; ++b) {
        const std::string hex = ToHex(BlockOf(dump->image, b));
        std::size_t at = std::string::npos;
        for (std::size_t i = from; i + hex.size() <= text.size() && at == std::string::npos; ++i) {
            bool same = true;
            for (std::size_t k = 0; k < hex.size() && same; ++k) {
                same = std::toupper(static_cast<unsigned char>(text[i + k])) == hex[k];
            }
            at = same ? i : at;
        }
        FUZZ_CHECK(at != std::string::npos);
        from = at + hex.size();
    }
    const auto again =
        DecodeDump(EncodeDump(*dump, DumpFormat::kEml), DumpFormat::kEml, "again", &error);
    FUZZ_CHECK(again.has_value() && again->image == dump->image);
    return 0;
}
