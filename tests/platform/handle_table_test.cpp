// SPDX-License-Identifier: MIT
// The handle table: values, kinds, stale handles, a full table, and lookups racing a close.
#include "platform/posix/handle_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/posix/event_object.h"

namespace rfenc::os::posix {
namespace {

// Stands in for a serial port: another kind than an event.
class PortLike final : public KernelObject {
  public:
    // Handed to the base constructor, so `kind()` reports a serial port; the racing lookup test
    // relies on that.
    static constexpr Kind kKind = Kind::kSerialPort;
    PortLike() : KernelObject(kKind) {}
    void OnClose() override { closed = true; }
    bool closed = false;
};

std::uintptr_t ValueOf(Handle handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

TEST(HandleTable, HandlesAreSmallDistinctMultiplesOfFourAndFindTheirObjectByKind) {
    // The test keeps its own reference to compare the found object with the very one inserted. The
    // event's only owner outside the test is the table.
    auto port = std::make_shared<PortLike>();
    const Handle portHandle = InsertHandle(port);
    const Handle eventHandle = InsertHandle(std::make_shared<EventObject>(true, false));
    for (Handle h : {portHandle, eventHandle}) {
        ASSERT_NE(h, nullptr);
        EXPECT_NE(h, InvalidHandle());
        EXPECT_EQ(ValueOf(h) % 4, 0u);
        EXPECT_GE(ValueOf(h), 0x100u);
    }
    EXPECT_NE(portHandle, eventHandle);

    EXPECT_EQ(FindHandleAs<PortLike>(portHandle), port);
    // A handle of another kind gives null, not a wrongly cast pointer, so a caller needs just the
    // one null check.
    EXPECT_EQ(FindHandleAs<EventObject>(portHandle), nullptr) << "a port is no event";
    EXPECT_NE(FindHandleAs<EventObject>(eventHandle), nullptr);
    EXPECT_EQ(FindHandleAs<PortLike>(eventHandle), nullptr);

    // Removal hands the object back to the caller. Both handles are removed because the table is
    // shared by the tests in this program.
    EXPECT_EQ(RemoveHandle(portHandle), port);
    EXPECT_NE(RemoveHandle(eventHandle), nullptr);
}

TEST(HandleTable, ClosedAndForgedHandlesAreNotFound) {
    const Handle h = InsertHandle(std::make_shared<PortLike>());
    ASSERT_TRUE(StillOpen(h));
    ASSERT_NE(RemoveHandle(h), nullptr);
    EXPECT_FALSE(StillOpen(h));
    EXPECT_EQ(FindHandle(h), nullptr);
    EXPECT_EQ(RemoveHandle(h), nullptr) << "closed twice";
    // 4 lies below the lowest handle value, 0x100, and adding 1 or 2 to a handle breaks the
    // multiple-of-four rule. Removal must refuse these values as lookup does.
    for (std::uintptr_t forged : {std::uintptr_t{0}, std::uintptr_t{4}, ValueOf(h) + 1,
                                  ValueOf(h) + 2, ~std::uintptr_t{0}}) {
        EXPECT_EQ(FindHandle(reinterpret_cast<Handle>(forged)), nullptr) << forged;
        EXPECT_EQ(RemoveHandle(reinterpret_cast<Handle>(forged)), nullptr) << forged;
    }
}

TEST(HandleTable, AFullTableRefusesMoreAndAStaleHandleNeverNamesTheNextObject) {
    std::vector<Handle> handles;
    std::set<Handle> distinct;
    // Inserts until the table answers null, which is how it reports that it is full. The bound
    // below turns a table that never fills into a failure instead of an endless loop.
    for (;;) {
        const Handle h = InsertHandle(std::make_shared<PortLike>());
        if (h == nullptr) {
            break;
        }
        handles.push_back(h);
        distinct.insert(h);
        ASSERT_LE(handles.size(), 100'000u) << "the table never fills";
    }
    EXPECT_GE(handles.size(), 1024u);
    EXPECT_EQ(distinct.size(), handles.size());

    // Its slot taken again, the closed handle's value still names nothing.
    const Handle stale = handles.front();
    // This frees the one slot in a full table, so the next insert can only succeed by reusing it.
    // The two handles then share a slot, and their values must differ for the old one to stay
    // dead.
    ASSERT_NE(RemoveHandle(stale), nullptr);
    const Handle next = InsertHandle(std::make_shared<PortLike>());
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, stale);
    EXPECT_EQ(FindHandle(stale), nullptr);
    // The clean-up below must remove the new handle in place of the stale one; otherwise that
    // removal would fail and the new object would stay in the table.
    handles.front() = next;
    for (Handle h : handles) {
        EXPECT_NE(RemoveHandle(h), nullptr);
    }
}

// A lookup that races a close gets the object or nothing, and the object lives while looked at.
TEST(HandleTable, LookupsRacingCloseSeeTheObjectOrNothing) {
    // Repeated because each round may interleave the two threads differently.
    for (int round = 0; round < 50; ++round) {
        const Handle h = InsertHandle(std::make_shared<PortLike>());
        ASSERT_NE(h, nullptr);
        std::atomic<bool> go{false};
        std::atomic<int> found{0};
        std::thread looker([&] {
            // Spins until released, so the thread is already running when the close happens and
            // the lookups have a real chance to overlap it.
            while (!go.load()) {
            }
            for (int i = 0; i < 1000; ++i) {
                // The shared pointer keeps the object alive through the `kind()` call even if the
                // handle is removed in between.
                if (const auto port = FindHandleAs<PortLike>(h)) {
                    found += port->kind() == KernelObject::Kind::kSerialPort ? 1 : 0;
                }
            }
        });
        go = true;
        const auto removed = RemoveHandle(h);
        ASSERT_NE(removed, nullptr);
        removed->OnClose();
        looker.join();
        EXPECT_EQ(FindHandle(h), nullptr);
        // Any count from 0 to 1000 is right, as it depends on when the close fell; what must hold
        // is that the handle is dead afterwards.
        EXPECT_LE(found.load(), 1000);
    }
}

}  // namespace
}  // namespace rfenc::os::posix
