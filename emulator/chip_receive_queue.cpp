// SPDX-License-Identifier: MIT
#include "emulator/chip_receive_queue.h"

#include <algorithm>

namespace rfenc::emu {

void ChipReceiveQueue::Arrive(std::uint8_t byte, TimePoint inChip) {
    queue_.push_back({byte, inChip, inChip});
    Hold(queue_.size() - 1);
}

// Decides when the byte at `index` reaches the host; the bytes held with it are the heldCount_
// entries just before it.
void ChipReceiveQueue::Hold(std::size_t index) {
    Entry& entry = queue_[index];
    if (!holding_) {
        entry.readable = entry.inChip;
        return;
    }
    if (heldCount_ != 0 && entry.inChip < heldUntil_) {
        ++heldCount_;
        entry.readable = heldUntil_;
        if (heldCount_ == kPacketBytes) {
            // A full packet goes at once, timer or not.
            for (std::size_t i = index + 1 - heldCount_; i <= index; ++i) {
                queue_[i].readable = entry.inChip;
            }
            heldCount_ = 0;
        }
        return;
    }
    heldCount_ = 1;
    heldUntil_ = entry.inChip + latency_;
    entry.readable = heldUntil_;
}

std::size_t ChipReceiveQueue::Readable(TimePoint now) const {
    // Readable times never decrease along the queue.
    return static_cast<std::size_t>(
        std::find_if(queue_.begin(), queue_.end(),
                     [now](const Entry& entry) { return entry.readable > now; }) -
        queue_.begin());
}

std::size_t ChipReceiveQueue::Take(std::uint8_t* out, std::size_t count, TimePoint now) {
    const std::size_t taken = std::min(count, Readable(now));
    for (std::size_t i = 0; i < taken; ++i) {
        out[i] = queue_.front().byte;
        queue_.pop_front();
    }
    heldCount_ = std::min(heldCount_, queue_.size());
    return taken;
}

void ChipReceiveQueue::Purge(TimePoint now) {
    while (!queue_.empty() && queue_.front().inChip <= now) {
        queue_.pop_front();
    }
    // What is left is still on the line: it finds the buffer empty.
    heldCount_ = 0;
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        Hold(i);
    }
}

}  // namespace rfenc::emu
