// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/key_store.h"

#include <filesystem>
#include <system_error>

#include "tools/cardkit/card/key_source.h"
#include "tools/cardkit/text/file_io.h"
#include "tools/cardkit/text/wipe.h"

namespace rfencd {

namespace fs = std::filesystem;

KeyRef::~KeyRef() {
    if (key) {
        cardkit::WipeAll(*key);
    }
}

std::optional<KeyStore> KeyStore::Load(const std::optional<std::string>& keyFile,
                                       std::string* error) {
    KeyStore store;
    if (!keyFile) {
        return store;
    }
    const std::string& path = *keyFile;
    std::error_code failed;
    const fs::file_status status = fs::status(path, failed);
    if (failed || !fs::exists(status)) {
        *error = "key file " + path + ": cannot be read (" +
                 (failed ? failed.message() : std::string("no such file")) + ")";
        return std::nullopt;
    }
    if (!fs::is_regular_file(status)) {
        *error = "key file " + path + ": not a regular file";
        return std::nullopt;
    }
#ifndef _WIN32
    // On Windows the file's ACL keeps others out; the POSIX bits say nothing there.
    const fs::perms shared = fs::perms::group_all | fs::perms::others_all;
    if ((status.permissions() & shared) != fs::perms::none) {
        *error = "key file " + path +
                 ": its group or others may read or write it; it holds keys: make it "
                 "private (chmod 600 " +
                 path + ")";
        return std::nullopt;
    }
#endif
    std::string reason;
    auto text = cardkit::ReadFileBytes(path, cardkit::kMaxKeyFileBytes, &reason);
    if (!text) {
        *error = "key file " + path + ": " + reason;
        return std::nullopt;
    }
    const bool read = cardkit::AddKeyFileText(*text, cardkit::KeyType::kA, "key file " + path,
                                              &store.sectorKeys_, &reason, &store.named_);
    cardkit::WipeAll(*text);
    if (!read) {
        *error = reason;
        return std::nullopt;
    }
    return store;
}

std::optional<cardkit::KeyRing> KeyStore::Ring(const KeyChoice& choice, std::string* error) const {
    if (choice.Empty()) {
        return sectorKeys_;
    }
    cardkit::KeyRing ring;
    int inlineCount = 0;
    for (const KeyRef& ref : choice.refs) {
        const cardkit::Key* key = nullptr;
        cardkit::KeyOrigin origin;
        if (ref.key) {
            key = &*ref.key;
            origin = {"the request's key " + std::to_string(++inlineCount), 0};
        } else {
            key = named_.Find(ref.name);
            if (key == nullptr) {
                *error = "no key named '" + ref.name + "' in the service's key file";
                return std::nullopt;
            }
            origin = {"key " + ref.name, 0};
        }
        ring.AddEverySector(cardkit::KeyType::kA, *key, origin);
        ring.AddEverySector(cardkit::KeyType::kB, *key, origin);
    }
    if (choice.transportKey) {
        const cardkit::KeyOrigin origin{"transport key", 0};
        ring.AddEverySector(cardkit::KeyType::kA, cardkit::kTransportKey, origin);
        ring.AddEverySector(cardkit::KeyType::kB, cardkit::kTransportKey, origin);
    }
    return ring;
}

}  // namespace rfencd
