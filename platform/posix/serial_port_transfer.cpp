// SPDX-License-Identifier: MIT
// Reads and writes on a serial port, synchronous and overlapped, under COMMTIMEOUTS.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/posix/serial_port.h"

namespace rfenc::os::posix {

namespace {

// The time left until `until` (none: wait without limit) for ppoll.
std::optional<timespec> TimeLeft(std::optional<MonoTime> until, MonoTime now) {
    if (!until) {
        return std::nullopt;
    }
    const MonoTime left = std::max(*until - now, MonoTime::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>((left - seconds).count())};
}

}  // namespace

void SerialPort::Wake() {
    const std::uint8_t byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakeWrite_.get(), &byte, 1);
}

void SerialPort::Wait(Lock& lock, short deviceEvents, std::optional<MonoTime> until, MonoTime now) {
    pollfd fds[2] = {{device_.get(), deviceEvents, 0}, {wakeRead_.get(), POLLIN, 0}};
    const std::optional<timespec> timeout = TimeLeft(until, now);
    ++waiters_;
    lock.unlock();
    const int ready = ppoll(fds, 2, timeout ? &*timeout : nullptr, nullptr);
    lock.lock();
    --waiters_;
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // Hung up (pty master closed): poll would report it at once forever. Bytes still
        // buffered are taken by the next step before the transfer fails.
        hungUp_ = true;
    }
    // The last waiter to wake empties the pipe, so one wake-up reaches every waiter.
    if (waiters_ == 0 && (fds[1].revents & POLLIN) != 0) {
        std::uint8_t drain[64];
        while (read(wakeRead_.get(), drain, sizeof drain) > 0) {
        }
    }
}

EventObject* SerialPort::EventOf(Handle handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    if (handle != eventHandle_ || !eventWatch_.StillOpen()) {
        event_ = FindHandleAs<EventObject>(handle);
        eventHandle_ = handle;
        eventWatch_ = WatchHandle(handle);
    }
    return event_.get();
}

// While bytes are coming in, sleep until the missing ones have had their time on the line;
// otherwise wait for the device to have a byte.
void SerialPort::WaitToRead(Lock& lock, const ReadTransfer& t) {
    std::optional<MonoTime> until = t.deadline.NextLimit();
    const auto lastArrival = t.deadline.LastArrival();
    const bool bytesComing =
        byteTime_.count() != 0 && lastArrival && t.now - *lastArrival < byteTime_;
    if (!bytesComing) {
        Wait(lock, POLLIN, until, t.now);
        return;
    }
    const MonoTime rest = t.now + byteTime_ * (t.count - t.done);
    Wait(lock, 0, until ? std::min(*until, rest) : rest, t.now);
}

SerialPort::ReadTransfer SerialPort::NewRead(void* buffer, DWORD count, OVERLAPPED* overlapped) {
    return ReadTransfer{static_cast<std::uint8_t*>(buffer),
                        count,
                        0,
                        ReadDeadline(timeouts_, count, MonotonicNow()),
                        readAbortEpoch_,
                        overlapped,
                        std::nullopt,
                        MonoTime::zero(),
                        false};
}

SerialPort::WriteTransfer SerialPort::NewWrite(const void* data, DWORD count,
                                               OVERLAPPED* overlapped) {
    return WriteTransfer{static_cast<const std::uint8_t*>(data),
                         count,
                         0,
                         WriteDeadline(timeouts_, count, MonotonicNow()),
                         writeAbortEpoch_,
                         overlapped,
                         std::nullopt,
                         MonoTime::zero()};
}

bool SerialPort::StepRead(ReadTransfer& t, bool readDriver) {
    if (t.error) {
        return true;
    }
    if (closed_ || t.abortEpoch != readAbortEpoch_) {
        t.error = kErrorOperationAborted;
        return true;
    }
    if (readDriver) {
        PumpInput();
    }
    const MonoTime now = MonotonicNow();
    t.now = now;
    if (AbortedByLineError()) {
        t.error = kErrorOperationAborted;
        return true;
    }
    const DWORD moved = TakeInput(t.buffer + t.done, t.count - t.done);
    t.done += moved;
    if (moved != 0) {
        t.deadline.NoteArrival(now);
    }
    if (t.done == t.count || t.deadline.ReturnsAtOnce() ||
        (t.deadline.EndsWithFirstByte() && t.done != 0) || t.deadline.Expired(now)) {
        t.error = 0;
        return true;
    }
    if (hungUp_) {
        t.error = kErrorGenFailure;
        return true;
    }
    return false;
}

bool SerialPort::StepWrite(WriteTransfer& t) {
    if (t.error) {
        return true;
    }
    if (closed_ || t.abortEpoch != writeAbortEpoch_ || AbortedByLineError()) {
        t.error = kErrorOperationAborted;
        return true;
    }
    const MonoTime now = MonotonicNow();
    t.now = now;
    while (t.done < t.count) {
        const ssize_t put = write(device_.get(), t.data + t.done, t.count - t.done);
        if (put > 0) {
            t.done += static_cast<DWORD>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            hungUp_ = hungUp_ || errno == EIO;
            t.error = kErrorGenFailure;
            return true;
        }
    }
    // Written means handed to the driver; a write cut short by its time-out still succeeds.
    if (t.done == t.count || t.deadline.Expired(now)) {
        t.error = 0;
        return true;
    }
    if (hungUp_) {
        t.error = kErrorGenFailure;
        return true;
    }
    return false;
}

TransferOutcome SerialPort::ReadNow(void* buffer, DWORD count) {
    Lock lock(mutex_);
    ReadTransfer t = NewRead(buffer, count, nullptr);
    while (!StepRead(t)) {
        WaitToRead(lock, t);
    }
    return {*t.error, t.done};
}

TransferOutcome SerialPort::WriteNow(const void* data, DWORD count) {
    Lock lock(mutex_);
    WriteTransfer t = NewWrite(data, count, nullptr);
    while (!StepWrite(t)) {
        Wait(lock, POLLOUT, t.deadline.NextLimit(), t.now);
    }
    return {*t.error, t.done};
}

// A transfer that ended but was never collected with GetOverlappedResult is completed into its
// record, as Windows completes it on its own; one still running keeps its place.
bool SerialPort::SettleRead() {
    if (!pendingRead_) {
        return true;
    }
    if (!StepRead(*pendingRead_)) {
        return false;
    }
    Finish(pendingRead_);
    return true;
}

bool SerialPort::SettleWrite() {
    if (!pendingWrite_) {
        return true;
    }
    if (!StepWrite(*pendingWrite_)) {
        return false;
    }
    Finish(pendingWrite_);
    return true;
}

TransferOutcome SerialPort::StartRead(void* buffer, DWORD count, OVERLAPPED& overlapped) {
    Lock lock(mutex_);
    if (!SettleRead()) {
        return {kErrorBusy, 0};
    }
    if (pendingWrite_ && pendingWrite_->overlapped == &overlapped && !SettleWrite()) {
        return {kErrorInvalidParameter, 0};  // the record is still in use by a write
    }
    if (EventObject* event = EventOf(overlapped.hEvent)) {
        event->Reset();
    }
    MarkPending(overlapped);
    pendingRead_ = NewRead(buffer, count, &overlapped);
    // Take what is already buffered. Only a failure (aborted after a line error) or an empty
    // read ends here; everything else completes through GetOverlappedResult, even when all
    // bytes are already there, so the caller always checks the line errors afterwards.
    StepRead(*pendingRead_);
    if ((pendingRead_->error && *pendingRead_->error != 0) || count == 0) {
        return Finish(pendingRead_);
    }
    pendingRead_->justStarted = true;
    return {kErrorIoPending, 0};
}

TransferOutcome SerialPort::StartWrite(const void* data, DWORD count, OVERLAPPED& overlapped) {
    Lock lock(mutex_);
    if (!SettleWrite()) {
        return {kErrorBusy, 0};
    }
    if (pendingRead_ && pendingRead_->overlapped == &overlapped && !SettleRead()) {
        return {kErrorInvalidParameter, 0};
    }
    if (EventObject* event = EventOf(overlapped.hEvent)) {
        event->Reset();
    }
    MarkPending(overlapped);
    pendingWrite_ = NewWrite(data, count, &overlapped);
    // A write that the driver takes at once completes at once.
    if (StepWrite(*pendingWrite_)) {
        return Finish(pendingWrite_);
    }
    return {kErrorIoPending, 0};
}

std::optional<TransferOutcome> SerialPort::Continue(OVERLAPPED& overlapped, bool wait) {
    Lock lock(mutex_);
    for (;;) {
        // Looked up afresh after every wait: a purge or close may have ended the transfer.
        const bool isRead = pendingRead_ && pendingRead_->overlapped == &overlapped;
        const bool isWrite = pendingWrite_ && pendingWrite_->overlapped == &overlapped;
        if (!isRead && !isWrite) {
            return std::nullopt;
        }
        // A wait right after the start polls the device anyway: bytes that came since show.
        const bool readDriver = !(isRead && wait && pendingRead_->justStarted);
        if (isRead) {
            pendingRead_->justStarted = false;
        }
        if (isRead ? StepRead(*pendingRead_, readDriver) : StepWrite(*pendingWrite_)) {
            return isRead ? Finish(pendingRead_) : Finish(pendingWrite_);
        }
        if (!wait) {
            return TransferOutcome{kErrorIoIncomplete,
                                   isRead ? pendingRead_->done : pendingWrite_->done};
        }
        if (isRead) {
            WaitToRead(lock, *pendingRead_);
        } else {
            Wait(lock, POLLOUT, pendingWrite_->deadline.NextLimit(), pendingWrite_->now);
        }
    }
}

}  // namespace rfenc::os::posix
