#include "platform/posix/handle_table.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace rfenc::os::posix {

namespace {

constexpr std::uintptr_t kFirstHandle = 0x100;
constexpr std::uintptr_t kHandleStep = 4;

struct Table {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    std::uintptr_t next = kFirstHandle;
};

Table& TheTable() {
    static Table table;  // never destroyed before static objects that may still close handles
    return table;
}

std::uintptr_t Key(Handle handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

Handle InsertHandle(std::shared_ptr<KernelObject> object) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    // Skip values still in use after the counter wrapped around.
    while (table.objects.contains(table.next)) {
        table.next =
            table.next + kHandleStep < table.next ? kFirstHandle : table.next + kHandleStep;
    }
    const std::uintptr_t value = table.next;
    table.next = value + kHandleStep < value ? kFirstHandle : value + kHandleStep;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<Handle>(value);
}

std::shared_ptr<KernelObject> FindHandle(Handle handle) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(Key(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> RemoveHandle(Handle handle) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(Key(handle));
    if (it == table.objects.end()) {
        return nullptr;
    }
    auto object = std::move(it->second);
    table.objects.erase(it);
    return object;
}

}  // namespace rfenc::os::posix
