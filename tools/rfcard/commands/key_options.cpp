// SPDX-License-Identifier: MIT
#include "tools/rfcard/commands/key_options.h"

#include "tools/cardkit/card/dump_formats.h"
#include "tools/cardkit/card/key_source.h"
#include "tools/cardkit/text/file_io.h"
#include "tools/cardkit/text/wipe.h"

namespace rfcard {

namespace {

std::optional<std::string> ReadKeyText(const std::string& path, const char* what,
                                       std::string* error) {
    std::string reason;
    auto text = ReadFileBytes(path, kMaxKeyFileBytes, &reason);
    if (!text) {
        *error = std::string(what) + ": " + reason;
    }
    return text;
}

}  // namespace

std::optional<KeyRing> LoadKeyRing(const KeySettings& settings, const char* (*getEnv)(const char*),
                                   std::string* error) {
    KeyRing ring;
    if (settings.keyFile) {
        auto text = ReadKeyText(*settings.keyFile, "key file", error);
        if (!text) {
            return std::nullopt;
        }
        const bool added =
            AddKeyFileText(*text, settings.keyType, "key file", &ring, error, settings.namedKeys);
        WipeAll(*text);
        if (!added) {
            return std::nullopt;
        }
    }
    if (settings.keyList) {
        auto text = ReadKeyText(*settings.keyList, "key list", error);
        if (!text) {
            return std::nullopt;
        }
        bool added = AddKeyListText(*text, settings.keyType, &ring, error);
        if (added && settings.listBothTypes) {
            const KeyType other = settings.keyType == KeyType::kA ? KeyType::kB : KeyType::kA;
            added = AddKeyListText(*text, other, &ring, error);
        }
        WipeAll(*text);
        if (!added) {
            return std::nullopt;
        }
    }
    if (settings.keysFromImage) {
        std::string reason;
        const auto dump = ReadDumpFile(*settings.keysFromImage, std::nullopt, &reason);
        if (!dump) {
            *error = "--keys-from-image: " + reason;
            return std::nullopt;
        }
        AddDumpKeys(*dump, *settings.keysFromImage, &ring);
    }
    const bool explicitSource = settings.keyFile || settings.keyList || settings.keysFromImage;
    if (!explicitSource) {
        if (const char* value = getEnv(kKeyEnvironmentVariable);
            value != nullptr && *value != '\0') {
            if (!AddKeyVariable(value, settings.keyType, kKeyEnvironmentVariable, &ring, error)) {
                return std::nullopt;
            }
        }
    }
    if (settings.transportKey) {
        for (const KeyType type : {KeyType::kA, KeyType::kB}) {
            ring.AddEverySector(type, kTransportKey, KeyOrigin{"--transport-key", 0});
        }
    }
    if (ring.Empty()) {
        *error = settings.keysFromImage && !settings.keyFile && !settings.keyList
                     ? "--keys-from-image: " + *settings.keysFromImage +
                           " holds no key (all zeros or missing); give keys with --key-file, "
                           "--key-list or --transport-key"
                     : std::string(
                           "no key given: use --key-file FILE, --key-list FILE, "
                           "--keys-from-image FILE or set ") +
                           kKeyEnvironmentVariable +
                           " to 12 hex digits; for a new card with its factory keys, "
                           "--transport-key";
        return std::nullopt;
    }
    return ring;
}

}  // namespace rfcard
