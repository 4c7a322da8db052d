// SPDX-License-Identifier: MIT
// The process-wide table that maps Handle values to the objects behind them.
//
// Handle values are small multiples of 4 (never null, never INVALID_HANDLE_VALUE), not memory
// addresses: each names a slot of the table and the slot's generation, which changes whenever
// a handle in that slot is closed, so a stale or forged handle is simply not found. Objects are
// shared: a call that is blocked on a port keeps it alive while another thread closes the handle.
//
// Every serial-port call looks its handle up, so a lookup takes no table-wide lock: only the
// slot's own spin lock, held while the slot is read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/os.h"

namespace rfenc::os::posix {

// ERROR_TOO_MANY_OPEN_FILES: the table is full.
inline constexpr DWORD kErrorTooManyOpenFiles = 4;

class KernelObject {
  public:
    enum class Kind { kSerialPort, kEvent };

    explicit KernelObject(Kind kind) : kind_(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    Kind kind() const { return kind_; }
    // The handle was closed; wake anything blocked on the object.
    virtual void OnClose() {}

  private:
    const Kind kind_;
};

// The handle of `object`, or null when the table is full.
Handle InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindHandle(Handle handle);
// Removes the handle from the table and hands back its object (null when unknown).
std::shared_ptr<KernelObject> RemoveHandle(Handle handle);

// For a handle that was open when it was found: whether it still is, without a lookup.
bool StillOpen(Handle handle);

// The same question asked again and again about one handle: one atomic load each time.
class HandleWatch {
  public:
    HandleWatch() = default;
    HandleWatch(const std::atomic<std::uintptr_t>* generation, std::uintptr_t expected)
        : generation_(generation), expected_(expected) {}
    bool StillOpen() const {
        return generation_ != nullptr && generation_->load(std::memory_order_acquire) == expected_;
    }

  private:
    const std::atomic<std::uintptr_t>* generation_ = nullptr;
    std::uintptr_t expected_ = 0;
};

// A watch on `handle`; one that never reports open for a value no handle ever had.
HandleWatch WatchHandle(Handle handle);

// The object behind `handle` when it is a T (T::kKind), else null.
template <typename T>
std::shared_ptr<T> FindHandleAs(Handle handle) {
    std::shared_ptr<KernelObject> object = FindHandle(handle);
    if (!object || object->kind() != T::kKind) {
        return nullptr;
    }
    return std::static_pointer_cast<T>(std::move(object));
}

}  // namespace rfenc::os::posix
