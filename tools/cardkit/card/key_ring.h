// SPDX-License-Identifier: MIT
// The keys a run knows: per sector, for key A and key B, candidates in the order they are tried,
// each with where it came from. The origin ("key list line 7") is what reports show; the key
// itself never leaves the ring except to go to the library. Every copy is wiped when it goes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tools/cardkit/card/geometry.h"

namespace cardkit {

struct KeyOrigin {
    std::string source;        // "key file", "key list", "RFCARD_KEY", "card.bin", "transport key"
    int line = 0;              // the line of the file, 0 when there is none
    std::string Text() const;  // "key list line 7"
};

struct KeyCandidate {
    KeyCandidate(KeyType t, const Key& k, KeyOrigin o) : type(t), key(k), origin(std::move(o)) {}
    KeyCandidate(const KeyCandidate&) = default;
    KeyCandidate(KeyCandidate&&) = default;
    KeyCandidate& operator=(const KeyCandidate&) = default;
    KeyCandidate& operator=(KeyCandidate&&) = default;
    ~KeyCandidate();  // wipes the key

    KeyType type;
    Key key;
    KeyOrigin origin;
    // "key A (key list line 7)"
    std::string Text() const;
};

class KeyRing {
  public:
    // Adds a candidate behind those already there; the same key of the same type is kept once,
    // with its first origin.
    void Add(int sector, KeyType type, const Key& key, const KeyOrigin& origin);
    void AddEverySector(KeyType type, const Key& key, const KeyOrigin& origin);

    // The candidates for opening `sector`: of type `only` when given, else key A's then key B's,
    // each in the order added.
    std::vector<KeyCandidate> Candidates(int sector, std::optional<KeyType> only) const;
    // The first candidate of that type, or null.
    const KeyCandidate* First(int sector, KeyType type) const;
    bool Empty() const;

  private:
    std::array<std::vector<KeyCandidate>, kSectors> keys_;
};

}  // namespace cardkit
