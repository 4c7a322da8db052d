// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/dump_formats.h"

#include <algorithm>

#include "tools/cardkit/text/file_io.h"
#include "tools/cardkit/text/hex.h"
#include "tools/cardkit/text/json_read.h"
#include "tools/cardkit/text/values.h"

namespace cardkit {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

void WipeBytes(void* data, std::size_t size) {
    volatile auto* p = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        p[i] = 0;
    }
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> HexArray(std::string_view text) {
    std::string ignored;
    auto bytes = ParseHexExact(text, N, &ignored);
    if (!bytes) {
        return std::nullopt;
    }
    std::array<std::uint8_t, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    std::fill(bytes->begin(), bytes->end(), std::uint8_t{0});
    return out;
}

std::string EncodeEml(const CardDump& dump) {
    std::string text;
    for (int b = 0; b < kBlocks; ++b) {
        text += ToHex(BlockOf(dump.image, b)) + "\n";
    }
    return text;
}

std::string EncodeJson(const CardDump& dump) {
    std::string text = "{\n  \"Created\": \"rfcard\",\n  \"FileType\": \"mfcard\",\n";
    if (dump.serial) {
        text += "  \"Card\": {\n    \"UID\": \"" + ToHex(*dump.serial) + "\"\n  },\n";
    }
    text += "  \"blocks\": {";
    bool first = true;
    for (int b = 0; b < kBlocks; ++b) {
        if (!dump.present[static_cast<std::size_t>(b)]) {
            continue;
        }
        text += std::string(first ? "\n" : ",\n") + "    \"" + std::to_string(b) + "\": \"" +
                ToHex(BlockOf(dump.image, b)) + "\"";
        first = false;
    }
    text += first ? "},\n" : "\n  },\n";
    text += "  \"SectorKeys\": {";
    first = true;
    for (int s = 0; s < kSectors; ++s) {
        const auto index = static_cast<std::size_t>(s);
        const int trailer = s * kBlocksPerSector + kBlocksPerSector - 1;
        const bool trailerPresent = dump.present[static_cast<std::size_t>(trailer)];
        if (!dump.keyA[index] && !dump.keyB[index] && !trailerPresent) {
            continue;
        }
        std::string fields;
        if (dump.keyA[index]) {
            fields += "      \"KeyA\": \"" + ToHex(*dump.keyA[index]) + "\"";
        }
        if (dump.keyB[index]) {
            fields += std::string(fields.empty() ? "" : ",\n") + "      \"KeyB\": \"" +
                      ToHex(*dump.keyB[index]) + "\"";
        }
        if (trailerPresent) {
            const Block block = BlockOf(dump.image, trailer);
            fields += std::string(fields.empty() ? "" : ",\n") + "      \"AccessConditions\": \"" +
                      ToHex(std::span(block).subspan(6, 4)) + "\"";
        }
        text += std::string(first ? "\n" : ",\n") + "    \"" + std::to_string(s) + "\": {\n" +
                fields + "\n    }";
        first = false;
    }
    text += first ? "}\n}\n" : "\n  }\n}\n";
    return text;
}

std::optional<CardDump> DecodeRaw(std::string_view content, const std::string& name,
                                  std::string* error) {
    if (content.size() != kImageSize) {
        *error = name + " holds " + std::to_string(content.size()) +
                 " bytes; a raw card image holds exactly 1024";
        return std::nullopt;
    }
    CardDump dump;
    std::copy(content.begin(), content.end(), dump.image.begin());
    dump.present.fill(true);
    return dump;
}

std::optional<CardDump> DecodeEml(std::string_view content, const std::string& name,
                                  std::string* error) {
    CardDump dump;
    int block = 0;
    int lineNumber = 0;
    while (!content.empty()) {
        const auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
        ++lineNumber;
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (line.empty()) {
            continue;
        }
        if (block >= kBlocks) {
            *error = name + " line " + std::to_string(lineNumber) +
                     ": more than 64 blocks (a 1K card has 64)";
            return std::nullopt;
        }
        const auto data = HexArray<kBlockSize>(line);
        if (!data) {
            *error =
                name + " line " + std::to_string(lineNumber) + ": not a block of 32 hex digits";
            return std::nullopt;
        }
        PutBlock(&dump.image, block, *data);
        dump.present[static_cast<std::size_t>(block)] = true;
        ++block;
    }
    if (block != kBlocks) {
        *error = name + " holds " + std::to_string(block) + " blocks; an .eml dump holds 64 lines";
        return std::nullopt;
    }
    return dump;
}

std::optional<int> IndexIn(std::string_view text, int count) {
    // Plain decimal without a leading zero: "07" is not an index.
    if (text.size() > 2 || (text.size() == 2 && text[0] == '0')) {
        return std::nullopt;
    }
    return ParseIntInRange(text, 0, count - 1);
}

std::optional<CardDump> DecodeJson(std::string_view content, const std::string& name,
                                   std::string* error) {
    std::string reason;
    const auto root = ParseJson(content, &reason);
    if (!root) {
        *error = name + " is not JSON: " + reason;
        return std::nullopt;
    }
    if (!root->IsObject()) {
        *error = name + ": a JSON dump is one object";
        return std::nullopt;
    }
    const JsonValue* blocks = root->Member("blocks");
    if (blocks == nullptr || !blocks->IsObject()) {
        *error = name + ": no \"blocks\" object";
        return std::nullopt;
    }
    CardDump dump;
    for (const auto& [key, value] : blocks->members) {
        const auto block = IndexIn(key, kBlocks);
        if (!block) {
            *error = name + ": \"blocks\" names a block other than 0 to 63";
            return std::nullopt;
        }
        const auto data = value.IsString() ? HexArray<kBlockSize>(value.text) : std::nullopt;
        if (!data) {
            *error = name + ": block " + std::to_string(*block) + " is not 32 hex digits";
            return std::nullopt;
        }
        PutBlock(&dump.image, *block, *data);
        dump.present[static_cast<std::size_t>(*block)] = true;
    }
    if (const JsonValue* card = root->Member("Card"); card != nullptr && card->IsObject()) {
        if (const JsonValue* uid = card->Member("UID"); uid != nullptr && uid->IsString()) {
            dump.serial = HexArray<4>(uid->text);
            if (!dump.serial) {
                *error = name + ": Card.UID is not 8 hex digits (4 bytes)";
                return std::nullopt;
            }
        }
    }
    if (const JsonValue* keys = root->Member("SectorKeys"); keys != nullptr && keys->IsObject()) {
        for (const auto& [key, value] : keys->members) {
            const auto sector = IndexIn(key, kSectors);
            if (!sector || !value.IsObject()) {
                *error = name + ": \"SectorKeys\" names a sector other than 0 to 15";
                return std::nullopt;
            }
            const auto index = static_cast<std::size_t>(*sector);
            for (const auto& [field, slot] :
                 {std::pair{"KeyA", &dump.keyA[index]}, std::pair{"KeyB", &dump.keyB[index]}}) {
                const JsonValue* text = value.Member(field);
                if (text == nullptr || text->kind == JsonValue::Kind::kNull) {
                    continue;
                }
                *slot = text->IsString() ? HexArray<kKeySize>(text->text) : std::nullopt;
                if (!*slot) {
                    *error = name + ": sector " + std::to_string(*sector) + " " + field +
                             " is not 12 hex digits";
                    return std::nullopt;
                }
            }
        }
    }
    return dump;
}

}  // namespace

CardDump::~CardDump() {
    WipeBytes(image.data(), image.size());
    for (auto* keys : {&keyA, &keyB}) {
        for (auto& key : *keys) {
            if (key) {
                WipeBytes(key->data(), key->size());
            }
        }
    }
}

const char* DumpFormatName(DumpFormat format) {
    switch (format) {
        case DumpFormat::kRaw:
            return "raw";
        case DumpFormat::kEml:
            return "eml";
        case DumpFormat::kJson:
            return "json";
    }
    return "raw";
}

std::optional<DumpFormat> DumpFormatFromName(std::string_view name) {
    const std::string lower = Lower(name);
    if (lower == "raw" || lower == "bin" || lower == "mfd") {
        return DumpFormat::kRaw;
    }
    if (lower == "eml") {
        return DumpFormat::kEml;
    }
    if (lower == "json") {
        return DumpFormat::kJson;
    }
    return std::nullopt;
}

DumpFormat DumpFormatFor(const std::string& path, std::optional<DumpFormat> chosen) {
    if (chosen) {
        return *chosen;
    }
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return DumpFormat::kRaw;
    }
    const std::string extension = Lower(std::string_view(path).substr(dot + 1));
    if (extension == "eml") {
        return DumpFormat::kEml;
    }
    if (extension == "json") {
        return DumpFormat::kJson;
    }
    return DumpFormat::kRaw;
}

std::string EncodeDump(const CardDump& dump, DumpFormat format) {
    switch (format) {
        case DumpFormat::kEml:
            return EncodeEml(dump);
        case DumpFormat::kJson:
            return EncodeJson(dump);
        case DumpFormat::kRaw:
            break;
    }
    return std::string(dump.image.begin(), dump.image.end());
}

std::optional<CardDump> DecodeDump(std::string_view content, DumpFormat format,
                                   const std::string& name, std::string* error) {
    switch (format) {
        case DumpFormat::kEml:
            return DecodeEml(content, name, error);
        case DumpFormat::kJson:
            return DecodeJson(content, name, error);
        case DumpFormat::kRaw:
            break;
    }
    return DecodeRaw(content, name, error);
}

std::optional<CardDump> ReadDumpFile(const std::string& path, std::optional<DumpFormat> chosen,
                                     std::string* error) {
    auto content = ReadFileBytes(path, kMaxDumpFileBytes, error);
    if (!content) {
        return std::nullopt;
    }
    const std::string name = path == kStandardStream ? "standard input" : path;
    auto dump = DecodeDump(*content, DumpFormatFor(path, chosen), name, error);
    WipeBytes(content->data(), content->size());
    return dump;
}

bool WriteDumpFile(const std::string& path, const CardDump& dump, DumpFormat format,
                   std::string* error) {
    std::string content = EncodeDump(dump, format);
    const bool written = WritePrivateFile(path, content, error);
    WipeBytes(content.data(), content.size());
    return written;
}

}  // namespace cardkit
