// SPDX-License-Identifier: MIT
// Fault injection: a plan of faults, each applied to the Nth reply a device sends (counted from 1,
// refusals included; commands that get no reply are not counted).
//
// Syntax: comma-separated items NAME[=VALUE]@N, N a reply number or * for every reply:
//   drop@3          the third reply is not sent
//   corrupt@5       its check is made wrong
//   truncate[=K]@2  its last K bytes (default 1) are not sent
//   delay=MS@4      it is sent MS milliseconds late (default 300)
//   kind[=K]@6      it has the wrong reply kind (serial encoder: kind K, default 15)
//   stray[=K]@7     K stray bytes 0xEE (default 2) go out in front of it
// Several faults may name the same reply; they apply in the order kind, corrupt, truncate,
// stray, drop, delay.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/reply.h"

namespace rfenc::emu {

enum class FaultType { kDrop, kCorrupt, kTruncate, kDelay, kWrongKind, kStray };

struct Fault {
    FaultType type;
    int value;       // the fault's parameter (its default when not given)
    bool hasValue;   // whether the fault item gave one
    unsigned reply;  // 1-based reply number; 0 = every reply
};

inline constexpr std::uint8_t kStrayByte = 0xEE;

// How a protocol breaks its own replies: each hook changes the reply in place.
struct FaultForms {
    std::function<void(Bytes&)> corrupt;
    std::function<void(Bytes&, const Fault&)> wrongKind;
};

class FaultPlan {
  public:
    FaultPlan() = default;
    // Parses a fault list; on error returns nothing and describes the problem in *error.
    static std::optional<FaultPlan> Parse(std::string_view text, std::string* error);

    bool Empty() const { return faults_.empty(); }
    const std::vector<Fault>& Faults() const { return faults_; }
    // Applies every fault that names reply number n (1-based).
    void Apply(unsigned n, Reply& reply, const FaultForms& forms) const;

  private:
    std::vector<Fault> faults_;
};

}  // namespace rfenc::emu
