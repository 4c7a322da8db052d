// SPDX-License-Identifier: MIT
// What the soak's host may believe each block of the card holds, shared by its threads.
#pragma once

#include <map>
#include <mutex>
#include <set>

#include "tests/soak/encoder_api.h"

namespace soak {

// What the host may believe a block holds: one value once a read or a write has settled it,
// several after writes whose outcome is unknown.
class Beliefs {
  public:
    void Settle(int block, const Block& value) {
        std::lock_guard lock(mutex_);
        beliefs_[block] = {value};
    }
    void AddPossible(int block, const Block& value) {
        std::lock_guard lock(mutex_);
        beliefs_[block].insert(value);
    }
    bool Possible(int block, const Block& value) {
        std::lock_guard lock(mutex_);
        return beliefs_[block].contains(value);
    }
    std::map<int, std::set<Block>> All() {
        std::lock_guard lock(mutex_);
        return beliefs_;
    }

  private:
    std::mutex mutex_;
    std::map<int, std::set<Block>> beliefs_;
};

}  // namespace soak
