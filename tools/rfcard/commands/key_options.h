// SPDX-License-Identifier: MIT
// The keys of a run, from rfcard's key options, in the order they are tried:
//   --key-file FILE       a key file (key_source.h): one key for every sector or one per sector,
//                         key A and key B or a key of the --key-type type (A by default)
//   --key-list FILE       candidate keys, one per line, each tried on every sector in turn
//   --keys-from-image F   the keys of a dump
//   RFCARD_KEY            one key of 12 hex digits for every sector, when none of the above
//   --transport-key       the factory key FFFFFFFFFFFF, key A and key B of every sector, last
#pragma once

#include <optional>
#include <string>

#include "tools/cardkit/card/card_template.h"
#include "tools/cardkit/card/key_ring.h"
#include "tools/rfcard/cli/core_names.h"

namespace rfcard {

inline constexpr const char* kKeyEnvironmentVariable = "RFCARD_KEY";

struct KeySettings {
    std::optional<std::string> keyFile{};
    std::optional<std::string> keyList{};
    std::optional<std::string> keysFromImage{};
    bool transportKey = false;
    KeyType keyType = KeyType::kA;   // the type of a key given alone
    bool listBothTypes = false;      // a key list's keys are tried as key A and as key B
    NamedKeys* namedKeys = nullptr;  // when given, gets the key file's named keys
};

// The keys for this run; an error that says how to give one when there is none. `getEnv`
// returns a variable's value or null.
std::optional<KeyRing> LoadKeyRing(const KeySettings& settings, const char* (*getEnv)(const char*),
                                   std::string* error);

}  // namespace rfcard
