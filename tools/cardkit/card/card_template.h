// SPDX-License-Identifier: MIT
// What a card is to hold when it is issued: data blocks to write and, per sector, the trailer to
// put in, its keys named (a front end keeps its keys under names; a template names them and
// holds none unless its author put one there). The issue run (run/issue_card.h) writes it; the
// JSON form of a template is card/template_json.h.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/card/geometry.h"

namespace cardkit {

struct TrailerTemplate {
    std::string keyA;  // the names of the keys the trailer gets
    std::string keyB;
    AccessBytes access{0xFF, 0x07, 0x80};  // the factory setting
    std::uint8_t userByte = 0x69;
};

struct CardTemplate {
    std::array<std::optional<Block>, kBlocks> blocks{};  // data blocks (never block 0, no trailer)
    std::array<std::optional<TrailerTemplate>, kSectors> trailers{};
};

// The names the template's trailers use, each once, in sector order.
std::vector<std::string> KeyNamesIn(const CardTemplate& card);

// A key name: 1 to 64 letters, digits, '_', '-' or '.', without a run of 12 hex digits (which
// would be a key put where its name belongs, and a name is shown in messages).
inline constexpr std::size_t kMaxKeyNameLength = 64;
bool IsKeyName(std::string_view name);
inline constexpr const char* kKeyNameRule =
    "1 to 64 letters, digits, '_', '-' or '.', and no run of 12 hex digits";
// Whether the text holds a run of 12 hex digits, the length of a key.
bool HoldsKeyDigits(std::string_view text);

// Keys by name, wiped when they go.
class NamedKeys {
  public:
    NamedKeys() = default;
    NamedKeys(const NamedKeys&) = delete;
    NamedKeys& operator=(const NamedKeys&) = delete;
    NamedKeys(NamedKeys&& other) noexcept;
    NamedKeys& operator=(NamedKeys&& other) noexcept;
    ~NamedKeys();

    void Set(const std::string& name, const Key& key);
    const Key* Find(const std::string& name) const;
    bool Empty() const { return keys_.empty(); }
    std::vector<std::string> Names() const;

  private:
    void Wipe();
    std::map<std::string, Key> keys_;
};

}  // namespace cardkit
