// SPDX-License-Identifier: MIT
#include "tools/rfcard/commands/access_view.h"

#include <vector>

#include "tools/cardkit/text/hex.h"

namespace rfcard {

namespace {

std::string DataLine(const DataBlockAccess& a) {
    return std::string("read ") + GrantText(a.read) + ", write " + GrantText(a.write) +
           ", increment " + GrantText(a.increment) + ", decrement/transfer/restore " +
           GrantText(a.decrement);
}

std::string TrailerLine(const TrailerAccess& t) {
    return std::string("key A: read ") + GrantText(t.keyARead) + ", write " +
           GrantText(t.keyAWrite) + "; access bytes: read " + GrantText(t.accessRead) + ", write " +
           GrantText(t.accessWrite) + "; key B: read " + GrantText(t.keyBRead) + ", write " +
           GrantText(t.keyBWrite);
}

}  // namespace

std::string AccessText(const AccessBytes& bytes, const AccessBits& bits) {
    std::string text = "access bytes " + ToHex(bytes) + " (C1C2C3 per block)\n";
    for (int block = 0; block < kBlocksPerSector - 1; ++block) {
        const std::uint8_t b = bits.bits[static_cast<std::size_t>(block)];
        text += "block " + std::to_string(block) + "  " + BitsText(b) + "  " +
                DataLine(DataAccessFor(b)) + "\n";
    }
    const TrailerAccess trailer = TrailerAccessFor(bits.bits[3]);
    text += "trailer  " + BitsText(bits.bits[3]) + "  " + TrailerLine(trailer) + "\n";
    if (trailer.KeyBIsData()) {
        text +=
            "key B can be read, so it is data: the card refuses it for authentication (the B "
            "rights above do not apply)\n";
    }
    return text;
}

JsonObject AccessJson(const AccessBytes& bytes, const AccessBits& bits) {
    JsonObject object;
    object.Add("access_bytes", ToHex(bytes));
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

std::string AccessSummary(const AccessBits& bits) {
    const TrailerAccess t = TrailerAccessFor(bits.bits[3]);
    std::string text = "data " + BitsText(bits.bits[0]) + " " + BitsText(bits.bits[1]) + " " +
                       BitsText(bits.bits[2]) + ", trailer " + BitsText(bits.bits[3]) +
                       " (keys written by " + GrantText(t.keyAWrite) + ", access bytes by " +
                       GrantText(t.accessWrite) + (t.KeyBIsData() ? ", key B is data" : "") + ")";
    return text;
}

}  // namespace rfcard
