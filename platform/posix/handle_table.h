// The process-wide table that maps Handle values to the objects behind them.
//
// Handle values are small multiples of 4 (never null, never INVALID_HANDLE_VALUE), not memory
// addresses, so a stale or forged handle is simply not found. Objects are shared: a call that is
// blocked on a port keeps it alive while another thread closes the handle.
#pragma once

#include <memory>

#include "platform/os.h"

namespace rfenc::os::posix {

class KernelObject {
  public:
    virtual ~KernelObject() = default;
    // The handle was closed; wake anything blocked on the object.
    virtual void OnClose() {}
};

Handle InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindHandle(Handle handle);
// Removes the handle from the table and hands back its object (null when unknown).
std::shared_ptr<KernelObject> RemoveHandle(Handle handle);

template <typename T>
std::shared_ptr<T> FindHandleAs(Handle handle) {
    return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

}  // namespace rfenc::os::posix
