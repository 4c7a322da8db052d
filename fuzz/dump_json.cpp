// SPDX-License-Identifier: MIT
// The JSON dump reader (nlohmann-json underneath) on any text: JSON dumps come from other tools.
//
// Invariants: no crash, hang or unbounded memory on any input (nesting beyond the limit is
// refused); a refusal names the file but quotes none of its text; a dump that is read comes out
// of the writer and back through the reader the same (blocks present and their bytes, the UID,
// the keys).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/card_text.h"
#include "tools/cardkit/card/dump_formats.h"

using namespace cardkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto dump = DecodeDump(text, DumpFormat::kJson, "card.json", &error);
    if (!dump) {
        FUZZ_CHECK(error.rfind("card.json", 0) == 0);
        rfenc::fuzz::CheckNoKeyQuoted(text, error);
        return 0;
    }
    const std::string written = EncodeDump(*dump, DumpFormat::kJson);
    const auto again = DecodeDump(written, DumpFormat::kJson, "again.json", &error);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->present == dump->present);
    for (int b = 0; b < kBlocks; ++b) {
        if (dump->present[static_cast<std::size_t>(b)]) {
            FUZZ_CHECK(BlockOf(again->image, b) == BlockOf(dump->image, b));
        }
    }
    FUZZ_CHECK(again->serial == dump->serial);
    FUZZ_CHECK(again->keyA == dump->keyA);
    FUZZ_CHECK(again->keyB == dump->keyB);
    return 0;
}
