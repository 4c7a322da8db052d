// SPDX-License-Identifier: MIT
// A Win32 event: a signalled flag with its reset mode. Completed overlapped transfers signal the
// event of their OVERLAPPED, and starting one resets it, as Windows does.
#pragma once

#include <atomic>

#include "platform/posix/handle_table.h"

namespace rfenc::os::posix {

class EventObject final : public KernelObject {
  public:
    static constexpr Kind kKind = Kind::kEvent;

    EventObject(bool manualReset, bool signalled)
        : KernelObject(kKind), manualReset_(manualReset), signalled_(signalled) {}

    bool manualReset() const { return manualReset_; }
    bool signalled() const { return signalled_.load(); }
    void Set() { signalled_.store(true); }
    void Reset() { signalled_.store(false); }

  private:
    const bool manualReset_;
    std::atomic<bool> signalled_;
};

// Sets or resets the event behind `handle` when it is one; anything else is left alone.
void SetEventIfAny(Handle handle);
void ResetEventIfAny(Handle handle);

}  // namespace rfenc::os::posix
