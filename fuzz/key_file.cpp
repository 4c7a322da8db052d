// SPDX-License-Identifier: MIT
// The key file and key list readers on any text: key files are written by hand.
//
// Invariants: a refusal names the source and never quotes a key; a key file that is read gives
// 1 key line for every sector or 16 lines, one per sector, and each key it took stands, as hex
// digits, on the line its origin names; a key list gives each of its keys to every sector.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/card_text.h"
#include "tools/cardkit/card/key_source.h"
#include "tools/cardkit/text/hex.h"

using namespace cardkit;

namespace {

// Line `number` (1-based) of the text, upper-cased.
std::string LineOf(std::string_view text, int number) {
    for (int n = 1; n < number; ++n) {
        const auto end = text.find('\n');
        FUZZ_CHECK(end != std::string_view::npos);
        text.remove_prefix(end + 1);
    }
    std::string line(text.substr(0, text.find('\n')));
    for (char& c : line) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return line;
}

void CheckOrigins(std::string_view text, const KeyRing& ring) {
    for (int sector = 0; sector < kSectors; ++sector) {
        for (const KeyCandidate& candidate : ring.Candidates(sector, std::nullopt)) {
            FUZZ_CHECK(candidate.origin.line > 0);
            FUZZ_CHECK(LineOf(text, candidate.origin.line).find(ToHex(candidate.key)) !=
                       std::string::npos);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the type of a key given alone; the rest is the text.
    const KeyType type = (data[0] & 1) != 0 ? KeyType::kB : KeyType::kA;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    KeyRing file;
    std::string error;
    if (AddKeyFileText(text, type, "key file", &file, &error)) {
        CheckOrigins(text, file);
        // One line serves every sector alike; 16 lines give each sector its own.
        const auto first = file.Candidates(0, std::nullopt);
        for (int sector = 1; sector < kSectors; ++sector) {
            const auto here = file.Candidates(sector, std::nullopt);
            if (!here.empty() && !first.empty() &&
                here.front().origin.line == first.front().origin.line) {
                FUZZ_CHECK(here.front().key == first.front().key);
            }
        }
    } else {
        FUZZ_CHECK(error.rfind("key file", 0) == 0);
        rfenc::fuzz::CheckNoKeyQuoted(text, error);
    }

    KeyRing list;
    error.clear();
    if (AddKeyListText(text, type, &list, &error)) {
        CheckOrigins(text, list);
        const auto first = list.Candidates(0, std::nullopt);
        for (int sector = 1; sector < kSectors; ++sector) {
            FUZZ_CHECK(list.Candidates(sector, std::nullopt).size() == first.size());
        }
    } else {
        FUZZ_CHECK(error.rfind("key list", 0) == 0);
        rfenc::fuzz::CheckNoKeyQuoted(text, error);
    }
    return 0;
}
