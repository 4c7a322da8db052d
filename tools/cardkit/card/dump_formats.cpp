// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/dump_formats.h"

#include <algorithm>

#include "tools/cardkit/card/dump_json.h"
#include "tools/cardkit/text/file_io.h"
#include "tools/cardkit/text/hex.h"
#include "tools/cardkit/text/wipe.h"

namespace cardkit {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string EncodeEml(const CardDump& dump) {
    std::string text;
    for (int b = 0; b < kBlocks; ++b) {
        text += ToHex(BlockOf(dump.image, b)) + "\n";
    }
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
        const auto data = ParseHexArray<kBlockSize>(line);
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

}  // namespace

CardDump::~CardDump() {
    Wipe(image.data(), image.size());
    for (auto* keys : {&keyA, &keyB}) {
        for (auto& key : *keys) {
            if (key) {
                Wipe(key->data(), key->size());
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
            return EncodeJsonDump(dump);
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
            return DecodeJsonDump(content, name, error);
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
    Wipe(content->data(), content->size());
    return dump;
}

bool WriteDumpFile(const std::string& path, const CardDump& dump, DumpFormat format,
                   std::string* error) {
    std::string content = EncodeDump(dump, format);
    const bool written = WritePrivateFile(path, content, error);
    Wipe(content.data(), content.size());
    return written;
}

}  // namespace cardkit
