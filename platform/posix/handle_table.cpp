// SPDX-License-Identifier: MIT
#include "platform/posix/handle_table.h"

#include <sched.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace rfenc::os::posix {

namespace {

constexpr std::uintptr_t kFirstHandle = 0x100;
constexpr std::uintptr_t kHandleStep = 4;
// Handles open at once.
constexpr std::uintptr_t kSlots = 4096;
// Generations wrap where a value would no longer fit a pointer.
constexpr std::uintptr_t kGenerations = (UINTPTR_MAX - kFirstHandle) / kHandleStep / kSlots;

// Guards one slot for the few instructions a lookup reads it; never held across a call out.
class SpinLock {
  public:
    void lock() {
        while (locked_.exchange(true, std::memory_order_acquire)) {
            while (locked_.load(std::memory_order_relaxed)) {
                sched_yield();
            }
        }
    }
    void unlock() { locked_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> locked_{false};
};

struct Slot {
    SpinLock lock;
    // Changed (under the lock) whenever the slot's handle is closed.
    std::atomic<std::uintptr_t> generation{0};
    std::shared_ptr<KernelObject> object;
};

struct Table {
    std::array<Slot, kSlots> slots;
    std::mutex inserting;  // one insert at a time walks the slots
    std::uintptr_t cursor = 0;
};

// Initialised before any code runs, so destroyed after every static object that may still close
// handles, and looked up without a first-use check.
constinit Table g_table;

Handle ValueOf(std::uintptr_t index, std::uintptr_t generation) {
    return reinterpret_cast<Handle>(kFirstHandle + kHandleStep * (generation * kSlots + index));
}

// The slot a handle names and the generation it was given out in; false for a value that no
// handle ever had.
bool Decode(Handle handle, std::uintptr_t& index, std::uintptr_t& generation) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value < kFirstHandle || (value - kFirstHandle) % kHandleStep != 0) {
        return false;
    }
    const std::uintptr_t number = (value - kFirstHandle) / kHandleStep;
    index = number % kSlots;
    generation = number / kSlots;
    return true;
}

}  // namespace

Handle InsertHandle(std::shared_ptr<KernelObject> object) {
    Table& table = g_table;
    std::lock_guard inserting(table.inserting);
    // The slot after the last one given out: a closed slot is taken again as late as possible.
    for (std::uintptr_t tried = 0; tried < kSlots; ++tried) {
        const std::uintptr_t index = (table.cursor + tried) % kSlots;
        Slot& slot = table.slots[index];
        std::lock_guard lock(slot.lock);
        if (!slot.object) {
            slot.object = std::move(object);
            table.cursor = (index + 1) % kSlots;
            return ValueOf(index, slot.generation.load(std::memory_order_relaxed));
        }
    }
    return nullptr;
}

std::shared_ptr<KernelObject> FindHandle(Handle handle) {
    std::uintptr_t index = 0;
    std::uintptr_t generation = 0;
    if (!Decode(handle, index, generation)) {
        return nullptr;
    }
    Slot& slot = g_table.slots[index];
    std::lock_guard lock(slot.lock);
    return slot.generation.load(std::memory_order_relaxed) == generation ? slot.object : nullptr;
}

std::shared_ptr<KernelObject> RemoveHandle(Handle handle) {
    std::uintptr_t index = 0;
    std::uintptr_t generation = 0;
    if (!Decode(handle, index, generation)) {
        return nullptr;
    }
    Slot& slot = g_table.slots[index];
    std::lock_guard lock(slot.lock);
    if (slot.generation.load(std::memory_order_relaxed) != generation || !slot.object) {
        return nullptr;
    }
    slot.generation.store((generation + 1) % kGenerations, std::memory_order_release);
    return std::move(slot.object);
}

HandleWatch WatchHandle(Handle handle) {
    std::uintptr_t index = 0;
    std::uintptr_t generation = 0;
    if (!Decode(handle, index, generation)) {
        return HandleWatch{};
    }
    return HandleWatch{&g_table.slots[index].generation, generation};
}

bool StillOpen(Handle handle) {
    std::uintptr_t index = 0;
    std::uintptr_t generation = 0;
    return Decode(handle, index, generation) &&
           g_table.slots[index].generation.load(std::memory_order_acquire) == generation;
}

}  // namespace rfenc::os::posix
