// SPDX-License-Identifier: MIT
// One open serial port: the device, its settings, the received-byte buffer, the line error word
// and the transfers in flight.
//
// Every member is guarded by one mutex. Blocking waits release it, so ClearCommError, PurgeComm
// or CloseHandle from another thread are never held up by a waiting read, and a purge or close
// wakes the waiter through a self-pipe.
//
// Transfers: a synchronous read or write runs to its end inside the call. An overlapped one is
// kept in the port (one read and one write at a time) and moves on whenever GetOverlappedResult
// looks at it; its time-outs count from the ReadFile/WriteFile that started it.
//
// A read that waits for its first byte polls the device. Once bytes are coming in, the rest of a
// reply is on the line: the read sleeps for the time the missing bytes need at the line's baud
// rate (never past the next time-out limit) and then takes them all at once, instead of waking
// for every byte. The interval time-out counts from the last time the port saw bytes come in, so
// it is checked at these wake-ups: a read ends within two intervals of its last byte.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/posix/event_object.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/line_counters.h"
#include "platform/posix/marked_input.h"
#include "platform/posix/overlapped_status.h"
#include "platform/posix/port_mutex.h"
#include "platform/posix/transfer_deadline.h"
#include "platform/posix/unique_fd.h"

namespace rfenc::os::posix {

class SerialPort final : public KernelObject {
  public:
    static constexpr Kind kKind = Kind::kSerialPort;
    // Received bytes the port holds; the driver keeps what comes beyond.
    static constexpr std::size_t kInputCapacity = 64 * 1024;

    // Opens the serial device at `path` for exclusive use and puts it in raw mode. On failure
    // returns null with a Win32 error in `error`.
    static std::shared_ptr<SerialPort> Open(const std::string& path, DWORD access, bool overlapped,
                                            DWORD& error);
    ~SerialPort() override;
    void OnClose() override;

    bool overlapped() const { return overlapped_; }
    bool canRead() const { return (access_ & kGenericRead) != 0; }
    bool canWrite() const { return (access_ & kGenericWrite) != 0; }

    // Settings; each returns 0 or a Win32 error.
    DWORD SetState(const DCB& dcb);
    DWORD GetState(DCB& dcb);
    void SetTimeouts(const COMMTIMEOUTS& timeouts);
    COMMTIMEOUTS GetTimeouts();
    DWORD ClearErrors(DWORD* errors, COMSTAT* stat);
    DWORD Purge(DWORD flags);

    // Transfers on a port opened without kFileFlagOverlapped: block until done.
    TransferOutcome ReadNow(void* buffer, DWORD count);
    TransferOutcome WriteNow(const void* data, DWORD count);

    // Overlapped transfers. Start returns kErrorIoPending while the transfer runs (reads always
    // do); Continue returns nullopt when `overlapped` names no transfer of this port.
    TransferOutcome StartRead(void* buffer, DWORD count, OVERLAPPED& overlapped);
    TransferOutcome StartWrite(const void* data, DWORD count, OVERLAPPED& overlapped);
    std::optional<TransferOutcome> Continue(OVERLAPPED& overlapped, bool wait);

  private:
    struct ReadTransfer {
        std::uint8_t* buffer;
        DWORD count;
        DWORD done;
        ReadDeadline deadline;
        std::uint64_t abortEpoch;
        OVERLAPPED* overlapped;
        std::optional<DWORD> error;  // set once the transfer has ended
        MonoTime now;                // when the last step looked at the clock
        // Just started: the driver was read a moment ago, so a wait that follows at once needs
        // no read of its own before it polls.
        bool justStarted;
    };
    struct WriteTransfer {
        const std::uint8_t* data;
        DWORD count;
        DWORD done;
        WriteDeadline deadline;
        std::uint64_t abortEpoch;
        OVERLAPPED* overlapped;
        std::optional<DWORD> error;
        MonoTime now;
    };
    using Lock = std::unique_lock<PortMutex>;

    SerialPort(UniqueFd device, UniqueFd wakeRead, UniqueFd wakeWrite, DWORD access,
               bool overlapped);

    // Input side (serial_port_input.cpp). PumpInput returns true when it took everything the
    // driver held.
    bool PumpInput();
    void NoteLineEvents(const MarkedInputDecoder::Events& events);
    DWORD TakeInput(std::uint8_t* out, DWORD count);
    std::size_t Decode(std::uint8_t* at, std::size_t size);
    std::size_t Buffered() const { return inputEnd_ - inputStart_; }
    void DropInput();
    DWORD KernelInputBytes() const;
    DWORD KernelOutputBytes() const;

    // Transfer steps (serial_port_transfer.cpp): each returns true once the transfer has ended.
    ReadTransfer NewRead(void* buffer, DWORD count, OVERLAPPED* overlapped);
    WriteTransfer NewWrite(const void* data, DWORD count, OVERLAPPED* overlapped);
    bool StepRead(ReadTransfer& transfer, bool readDriver = true);
    bool StepWrite(WriteTransfer& transfer);
    bool SettleRead();
    bool SettleWrite();
    bool AbortedByLineError() const { return abortOnError_ && errors_ != 0; }
    // Waits for `deviceEvents` on the device (0: only for a wake-up or a hang-up), a wake-up,
    // or `until`; `now` is the caller's clock reading.
    void Wait(Lock& lock, short deviceEvents, std::optional<MonoTime> until, MonoTime now);
    void WaitToRead(Lock& lock, const ReadTransfer& transfer);
    void Wake();
    // Ends the overlapped transfer held in `pending`: records the outcome in its OVERLAPPED,
    // signals the event and forgets the transfer.
    template <typename Transfer>
    TransferOutcome Finish(std::optional<Transfer>& pending) {
        const TransferOutcome outcome{pending->error.value_or(0), pending->done};
        OVERLAPPED& overlapped = *pending->overlapped;
        pending.reset();
        RecordOutcome(overlapped, outcome);
        if (EventObject* event = EventOf(overlapped.hEvent)) {
            event->Set();
        }
        return outcome;
    }
    // The event behind an OVERLAPPED's hEvent, or null. A transfer's record names the same event
    // every time, so the last one found is kept while its handle stays open.
    EventObject* EventOf(Handle handle);

    DWORD ApplyTermios(const termios& wanted, termios& applied);

    PortMutex mutex_;
    const UniqueFd device_;
    const UniqueFd wakeRead_;
    const UniqueFd wakeWrite_;
    const DWORD access_;
    const bool overlapped_;
    bool isPseudoTerminal_ = false;
    bool closed_ = false;
    bool hungUp_ = false;              // the other end is gone (pty master closed, line hung up)
    bool lowLatencyTurnedOn_ = false;  // given back at close
    int waiters_ = 0;

    DCB shadow_{};       // the last DCB set, for the fields termios cannot hold
    termios applied_{};  // the termios read back after the last SetState
    bool abortOnError_ = false;
    COMMTIMEOUTS timeouts_{};

    // Received bytes: input_[inputStart_] up to input_[inputEnd_].
    std::unique_ptr<std::uint8_t[]> input_;
    std::size_t inputStart_ = 0;
    std::size_t inputEnd_ = 0;
    std::vector<std::uint8_t> scratch_;     // raw bytes while their marks are undone
    std::chrono::nanoseconds byteTime_{0};  // one byte on the line; 0 when the rate is unknown
    MarkedInputDecoder decoder_;
    LineCounters counters_;
    DWORD errors_ = 0;

    Handle eventHandle_ = nullptr;
    HandleWatch eventWatch_;
    std::shared_ptr<EventObject> event_;

    std::uint64_t readAbortEpoch_ = 0;
    std::uint64_t writeAbortEpoch_ = 0;
    std::optional<ReadTransfer> pendingRead_;
    std::optional<WriteTransfer> pendingWrite_;
};

}  // namespace rfenc::os::posix
