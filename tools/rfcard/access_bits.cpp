// SPDX-License-Identifier: MIT
#include "tools/rfcard/access_bits.h"

#include <vector>

#include "tools/rfcard/hex.h"

namespace rfcard {

namespace {

using G = Grant;

// Indexed by 4*C1 + 2*C2 + C3.
constexpr std::array<DataBlockAccess, 8> kDataAccess{{
    {G::kBoth, G::kBoth, G::kBoth, G::kBoth},      // 000 factory setting
    {G::kBoth, G::kNever, G::kNever, G::kBoth},    // 001 value block, decrement only
    {G::kBoth, G::kNever, G::kNever, G::kNever},   // 010 read only
    {G::kKeyB, G::kKeyB, G::kNever, G::kNever},    // 011
    {G::kBoth, G::kKeyB, G::kNever, G::kNever},    // 100
    {G::kKeyB, G::kNever, G::kNever, G::kNever},   // 101
    {G::kBoth, G::kKeyB, G::kKeyB, G::kBoth},      // 110 value block
    {G::kNever, G::kNever, G::kNever, G::kNever},  // 111 closed
}};

// Key A read, key A write, access read, access write, key B read, key B write.
constexpr std::array<TrailerAccess, 8> kTrailerAccess{{
    {G::kNever, G::kKeyA, G::kKeyA, G::kNever, G::kKeyA, G::kKeyA},     // 000
    {G::kNever, G::kKeyA, G::kKeyA, G::kKeyA, G::kKeyA, G::kKeyA},      // 001 factory setting
    {G::kNever, G::kNever, G::kKeyA, G::kNever, G::kKeyA, G::kNever},   // 010
    {G::kNever, G::kKeyB, G::kBoth, G::kKeyB, G::kNever, G::kKeyB},     // 011
    {G::kNever, G::kKeyB, G::kBoth, G::kNever, G::kNever, G::kKeyB},    // 100
    {G::kNever, G::kNever, G::kBoth, G::kKeyB, G::kNever, G::kNever},   // 101
    {G::kNever, G::kNever, G::kBoth, G::kNever, G::kNever, G::kNever},  // 110
    {G::kNever, G::kNever, G::kBoth, G::kNever, G::kNever, G::kNever},  // 111
}};

// Block n's bit sits at position n of the nibble, so `block` must stay in 0 to 3. With the nibble
// 8 (binary 1000), block 3 gives 1 and blocks 0 to 2 give 0.
constexpr std::uint8_t Bit(std::uint8_t nibble, int block) {
    return static_cast<std::uint8_t>((static_cast<unsigned>(nibble) >> block) & 1u);
}

std::string Hex3(const AccessBytes& bytes) {
    return ToHex(bytes);
}

// Decrement, transfer and restore share one right, so the line names all three beside the single
// `decrement` grant.
std::string DataLine(const DataBlockAccess& a) {
    return std::string("read ") + GrantText(a.read) + ", write " + GrantText(a.write) +
           ", increment " + GrantText(a.increment) + ", decrement/transfer/restore " +
           GrantText(a.decrement);
}

// Prints the table row as it stands, including rights granted to B when key B is readable;
// AccessText adds the note that they do not apply.
std::string TrailerLine(const TrailerAccess& t) {
    return std::string("key A: read ") + GrantText(t.keyARead) + ", write " +
           GrantText(t.keyAWrite) + "; access bytes: read " + GrantText(t.accessRead) + ", write " +
           GrantText(t.accessWrite) + "; key B: read " + GrantText(t.keyBRead) + ", write " +
           GrantText(t.keyBWrite);
}

std::string KeyName(KeyType type) {
    return type == KeyType::kA ? "key A" : "key B";
}

}  // namespace

// The texts are also set into sentences such as "only key B can change the keys", so they must
// stay short enough to read well there.
const char* GrantText(Grant grant) {
    switch (grant) {
        case Grant::kNever:
            return "never";
        case Grant::kKeyA:
            return "A";
        case Grant::kKeyB:
            return "B";
        case Grant::kBoth:
            return "A|B";
    }
    // Reached only by a value outside the four enumerators; the switch has no default, so a
    // compiler can still warn when a new enumerator is not handled.
    return "?";
}

// kNever matches none of the three terms, so it refuses both key types.
bool Allows(Grant grant, KeyType type) {
    return grant == Grant::kBoth || (grant == Grant::kKeyA && type == KeyType::kA) ||
           (grant == Grant::kKeyB && type == KeyType::kB);
}

// The mask keeps the index within the eight rows whatever the caller passes: 9 reads row 1. Bits
// above the lowest three are ignored, not reported.
DataBlockAccess DataAccessFor(std::uint8_t bits) {
    return kDataAccess[bits & 7u];
}

// Same index and mask as for data blocks but another table: 001 means the factory setting here and
// a value block there, so the caller must know which kind of block the bits belong to.
TrailerAccess TrailerAccessFor(std::uint8_t bits) {
    return kTrailerAccess[bits & 7u];
}

// `error` is written only on failure and must not be null then. The six nibbles lie crosswise over
// the three bytes: for FF 07 80, C1 is 0 with inverse F, C2 is 0 with inverse F, and C3 is 8 with
// inverse 7. Each pair is complementary, so the bytes decode to 000 000 000 and trailer 001.
std::optional<AccessBits> DecodeAccessBytes(const AccessBytes& bytes, std::string* error) {
    const std::uint8_t c1 = bytes[1] >> 4, notC1 = bytes[0] & 0x0F;
    const std::uint8_t c2 = bytes[2] & 0x0F, notC2 = bytes[0] >> 4;
    const std::uint8_t c3 = bytes[2] >> 4, notC3 = bytes[1] & 0x0F;
    // Mismatches are gathered over all four blocks before failing, so the message names each wrong
    // bit at once and not just the first.
    std::vector<std::string> wrong;
    for (int block = 0; block < kBlocksPerSector; ++block) {
        std::string bitsWrong;
        // A stored bit and its inverted copy must differ, so equality is the error. In FF 07 81
        // the C2 nibble is 1 while its inverse is still F: both have bit 0 set, and the message
        // lists "block 0: C2".
        if (Bit(c1, block) == Bit(notC1, block)) {
            bitsWrong += " C1";
        }
        if (Bit(c2, block) == Bit(notC2, block)) {
            bitsWrong += " C2";
        }
        if (Bit(c3, block) == Bit(notC3, block)) {
            bitsWrong += " C3";
        }
        if (!bitsWrong.empty()) {
            wrong.push_back(
                (block == 3 ? std::string("trailer") : "block " + std::to_string(block)) + ":" +
                bitsWrong);
        }
    }
    if (!wrong.empty()) {
        std::string list;
        for (const auto& w : wrong) {
            list += (list.empty() ? "" : "; ") + w;
        }
        *error = "access bytes " + Hex3(bytes) +
                 " are malformed: the inverted copy does not match the bit (" + list +
                 "); a card given them makes the sector unusable for good";
        return std::nullopt;
    }
    AccessBits bits;
    for (int block = 0; block < kBlocksPerSector; ++block) {
        // C1 becomes the highest bit, which is the index order of both access tables. For the
        // factory bytes, block 3 has C1 = 0, C2 = 0 and C3 = 1, giving 1.
        bits.bits[static_cast<std::size_t>(block)] =
            static_cast<std::uint8_t>(Bit(c1, block) << 2 | Bit(c2, block) << 1 | Bit(c3, block));
    }
    return bits;
}

// The reverse of DecodeAccessBytes: it turns one value per block into one nibble per bit, then
// writes each nibble with its inverse, so the result passes the decoder's check. The factory
// values {0, 0, 0, 1} give C1 = 0, C2 = 0 and C3 = 8, and so FF 07 80. Bits above the lowest three
// of a value are dropped.
AccessBytes EncodeAccessBits(const AccessBits& bits) {
    std::uint8_t c1 = 0, c2 = 0, c3 = 0;
    for (int block = 0; block < kBlocksPerSector; ++block) {
        const std::uint8_t b = bits.bits[static_cast<std::size_t>(block)];
        c1 |= static_cast<std::uint8_t>(((b >> 2) & 1u) << block);
        c2 |= static_cast<std::uint8_t>(((b >> 1) & 1u) << block);
        c3 |= static_cast<std::uint8_t>((b & 1u) << block);
    }
    // `~` works on an int and sets all the higher bits as well. Without the mask they would spill
    // into the neighbouring nibble when the halves are joined with `|`: inverted(8) must be 7, not
    // F7.
    const auto inverted = [](std::uint8_t nibble) {
        return static_cast<std::uint8_t>(~nibble & 0x0F);
    };
    return {static_cast<std::uint8_t>(inverted(c2) << 4 | inverted(c1)),
            static_cast<std::uint8_t>(c1 << 4 | inverted(c3)),
            static_cast<std::uint8_t>(c3 << 4 | c2)};
}

// Takes bytes 6 to 8 only. Byte 9, between them and key B at offset 10, is no part of the access
// conditions. Nothing is validated here; that is left to DecodeAccessBytes.
AccessBytes AccessBytesOf(const Block& trailer) {
    return {trailer[kAccessOffset], trailer[kAccessOffset + 1], trailer[kAccessOffset + 2]};
}

// The braces build a string of three characters, C1 first, so leading zeros stay: 6 gives "110"
// and 1 gives "001".
std::string BitsText(std::uint8_t bits) {
    return {static_cast<char>('0' + ((bits >> 2) & 1)), static_cast<char>('0' + ((bits >> 1) & 1)),
            static_cast<char>('0' + (bits & 1))};
}

// The rights come from `bits` alone and `bytes` is only printed, so the caller must pass a pair
// that belongs together. Every line, the last included, ends with a newline; ShowAccess counts on
// that when it removes one character.
std::string AccessText(const AccessBytes& bytes, const AccessBits& bits) {
    std::string text = "access bytes " + Hex3(bytes) + " (C1C2C3 per block)\n";
    // Stops before the last block: the trailer's bits select from the trailer table and are
    // printed separately below.
    for (int block = 0; block < kBlocksPerSector - 1; ++block) {
        const std::uint8_t b = bits.bits[static_cast<std::size_t>(block)];
        text += "block " + std::to_string(block) + "  " + BitsText(b) + "  " +
                DataLine(DataAccessFor(b)) + "\n";
    }
    const TrailerAccess trailer = TrailerAccessFor(bits.bits[3]);
    text += "trailer  " + BitsText(bits.bits[3]) + "  " + TrailerLine(trailer) + "\n";
    // True for the trailer settings 000, 001 and 010, so a card in the factory setting gets this
    // note too.
    if (trailer.KeyBIsData()) {
        text +=
            "key B can be read, so it is data: the card refuses it for authentication (the B "
            "rights above do not apply)\n";
    }
    return text;
}

// Carries the same rights as AccessText, with the data blocks keyed "0" to "2" and the trailer as
// an object of its own. As there, `bits` must be the decoded form of `bytes`.
JsonObject AccessJson(const AccessBytes& bytes, const AccessBits& bits) {
    JsonObject object;
    object.Add("access_bytes", Hex3(bytes));
    std::vector<std::string> blocks;
    JsonObject perBlock;
    for (int block = 0; block < kBlocksPerSector - 1; ++block) {
        const std::uint8_t b = bits.bits[static_cast<std::size_t>(block)];
        const DataBlockAccess a = DataAccessFor(b);
        JsonObject entry;
        entry.Add("bits", BitsText(b))
            .Add("read", GrantText(a.read))
            .Add("write", GrantText(a.write))
            .Add("increment", GrantText(a.increment))
            .Add("decrement", GrantText(a.decrement));
        perBlock.Add(std::to_string(block), entry);
    }
    object.Add("blocks", perBlock);
    const TrailerAccess t = TrailerAccessFor(bits.bits[3]);
    JsonObject trailer;
    // The B grants are given as the table has them; key_b_is_data tells a reader of the JSON to
    // disregard them.
    trailer.Add("bits", BitsText(bits.bits[3]))
        .Add("key_a_read", GrantText(t.keyARead))
        .Add("key_a_write", GrantText(t.keyAWrite))
        .Add("access_read", GrantText(t.accessRead))
        .Add("access_write", GrantText(t.accessWrite))
        .Add("key_b_read", GrantText(t.keyBRead))
        .Add("key_b_write", GrantText(t.keyBWrite))
        .Add("key_b_is_data", t.KeyBIsData());
    object.Add("trailer", trailer);
    return object;
}

// Key A's write right stands for both keys, which holds because the two write columns are equal in
// every row of the trailer table. The factory setting gives "data 000 000 000, trailer 001 (keys
// written by A, access bytes by A, key B is data)".
std::string AccessSummary(const AccessBits& bits) {
    const TrailerAccess t = TrailerAccessFor(bits.bits[3]);
    std::string text = "data " + BitsText(bits.bits[0]) + " " + BitsText(bits.bits[1]) + " " +
                       BitsText(bits.bits[2]) + ", trailer " + BitsText(bits.bits[3]) +
                       " (keys written by " + GrantText(t.keyAWrite) + ", access bytes by " +
                       GrantText(t.accessWrite) + (t.KeyBIsData() ? ", key B is data" : "") + ")";
    return text;
}

// Judges the trailer about to be written, not the one on the card, so the answer describes the
// state after the write. Both fields empty means no objection. Malformed bytes return at once,
// since they have no rights to examine, and that result does not depend on `usedType`.
TrailerVerdict CheckTrailer(const Block& trailer, KeyType usedType) {
    TrailerVerdict verdict;
    std::string error;
    const auto bits = DecodeAccessBytes(AccessBytesOf(trailer), &error);
    if (!bits) {
        verdict.malformed = error;
        return verdict;
    }
    const TrailerAccess t = TrailerAccessFor(bits->bits[3]);
    std::vector<std::string> lost;
    // Needed besides the grant checks below because readable key B cannot authenticate at all. The
    // factory trailer checked for key B collects three reasons: this one, and that only key A can
    // change the access bytes and the keys.
    if (usedType == KeyType::kB && t.KeyBIsData()) {
        lost.push_back("key B becomes readable data and the card refuses it for authentication");
    }
    // kNever needs its own sentence, since the wording of the next branch would come out as "only
    // key never".
    if (t.accessWrite == Grant::kNever) {
        lost.push_back("no key can ever change the access bytes again");
    } else if (!Allows(t.accessWrite, usedType)) {
        lost.push_back(std::string("only key ") + GrantText(t.accessWrite) +
                       " can change the access bytes");
    }
    if (t.keyAWrite == Grant::kNever) {
        // Both keys must be writable by `usedType`, but the message names only key A's grant; the
        // table gives key B the same write right in each row.
        lost.push_back("no key can change the keys any more");
    } else if (!Allows(t.keyAWrite, usedType) || !Allows(t.keyBWrite, usedType)) {
        lost.push_back(std::string("only key ") + GrantText(t.keyAWrite) + " can change the keys");
    }
    // One lost right is enough. With trailer bits 000, key A can still change the keys, yet the
    // frozen access bytes alone produce a lock-out text.
    if (!lost.empty()) {
        std::string list;
        for (const auto& l : lost) {
            list += (list.empty() ? "" : "; ") + l;
        }
        verdict.lockOut = "after this trailer (access bits trailer " + BitsText(bits->bits[3]) +
                          ") " + KeyName(usedType) + " can no longer rewrite the trailer: " + list;
    }
    return verdict;
}

}  // namespace rfcard
