// SPDX-License-Identifier: MIT
// The keys the service holds: the named keys of its key file (NAME = KEY lines, the form rfcard
// reads; a line of sector keys serves requests that name no key). Requests refer to keys by
// name; a key given in the request itself is taken only when the administrator allows it. The
// key bytes go to the library and nowhere else: origins name the key ("key hotel_a").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/cardkit/card/card_template.h"
#include "tools/cardkit/card/key_ring.h"

namespace rfencd {

// One key a request refers to: a name of the key file, or (when allowed) the key itself.
struct KeyRef {
    std::string name;                 // empty for a key given inline
    std::optional<cardkit::Key> key;  // the inline key, wiped when it goes
    KeyRef() = default;
    KeyRef(const KeyRef&) = default;
    KeyRef& operator=(const KeyRef&) = default;
    ~KeyRef();
};

// The keys a request asks a run to try: its key references, the transport key when asked.
struct KeyChoice {
    std::vector<KeyRef> refs;
    bool transportKey = false;
    bool Empty() const { return refs.empty() && !transportKey; }
};

class KeyStore {
  public:
    // Reads the key file (none: no keys). Refused, with the reason for the administrator, when
    // the file is not a regular file, can be read or written by its group or others, or is no
    // key file (the error names the line, never its text).
    static std::optional<KeyStore> Load(const std::optional<std::string>& keyFile,
                                        std::string* error);
    KeyStore() = default;
    KeyStore(KeyStore&&) = default;
    KeyStore& operator=(KeyStore&&) = default;

    const cardkit::NamedKeys& Named() const { return named_; }
    std::vector<std::string> Names() const { return named_.Names(); }
    bool HasSectorKeys() const { return !sectorKeys_.Empty(); }

    // The candidates a run tries: each reference as key A and as key B of every sector, then the
    // transport key; the key file's sector keys when the choice is empty. Nothing, with the
    // reason in *error, for a name the key file does not hold.
    std::optional<cardkit::KeyRing> Ring(const KeyChoice& choice, std::string* error) const;

  private:
    cardkit::NamedKeys named_;
    cardkit::KeyRing sectorKeys_;
};

}  // namespace rfencd
