// SPDX-License-Identifier: MIT
// A scripted stand-in for the OS layer, linked into unit tests instead of the real one.
//
// It records every call with its arguments and answers from a script, on a virtual clock: Sleep
// moves the clock, GetTickCount moves it by a small step on each call (so spin loops end), and
// reads finish at the virtual time the COMMTIMEOUTS give for the bytes scheduled on the line.
// A 50 ms resync or a 160 ms read time-out therefore costs no real time.
//
// Bytes "from the device" are scheduled with Deliver(), or produced by a Responder that sees each
// completed write (a scripted encoder). The device outlives the host's handle: bytes still on their
// way when a port is closed arrive on the next open of the same name (bytes that arrive while it
// is closed are lost). Outcomes of single calls (a failing write, a write pending
// for N polls, a read that fails, a line-error word) are queued with the Script* functions and
// consumed one per call; without a script every call succeeds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/os.h"

namespace rfenc::fake {

using os::BOOL;
using os::DWORD;
using os::Handle;

enum class Op {
    CreateFileA,
    CloseHandle,
    CreateEventA,
    SetupComm,
    PurgeComm,
    GetCommState,
    SetCommState,
    GetCommTimeouts,
    SetCommTimeouts,
    ClearCommError,
    ReadFile,
    WriteFile,
    GetOverlappedResult,
    Sleep,
    SleepEx,
    MessageBeep,
};

// One recorded call. Which fields mean something depends on `op`.
struct Call {
    Op op{};
    std::uint64_t atMs = 0;          // virtual time when the call was made
    Handle handle = nullptr;         // the handle argument, or the handle returned by a create
    std::string name;                // CreateFileA, CreateEventA (null name: empty)
    std::vector<std::uint8_t> data;  // WriteFile: the bytes given; ReadFile/GetOverlappedResult:
                                     // the bytes delivered to the caller
    // Numeric arguments:
    //   CreateFileA: access, share mode, disposition, flags    CreateEventA: manual reset, initial
    //   SetupComm: in queue, out queue    PurgeComm: flags    Sleep/SleepEx: ms, alertable
    //   MessageBeep: type    ReadFile/WriteFile: count, overlapped (1/0)
    //   GetOverlappedResult: wait    ClearCommError: the error word reported
    DWORD a = 0, b = 0, c = 0, d = 0;
    os::DCB dcb{};                // SetCommState: the DCB given
    os::COMMTIMEOUTS timeouts{};  // SetCommTimeouts: the time-outs given
    std::int64_t result = 0;      // BOOL result (CreateFileA/CreateEventA: 1 if valid)
    DWORD transferred = 0;        // ReadFile/WriteFile/GetOverlappedResult count reported
    DWORD lastError = 0;          // GetLastError after the call
};

struct WriteOutcome {
    enum class Kind {
        kComplete,  // all bytes written at once (the default)
        kFail,      // WriteFile returns FALSE with `error`
        kPending,   // overlapped: WriteFile reports ERROR_IO_PENDING; GetOverlappedResult without
                    // waiting reports ERROR_IO_INCOMPLETE `incompletePolls` times, then completes
                    // with `count` bytes
        kShort,     // WriteFile returns TRUE with `count` bytes written (only those reach the line)
    };
    Kind kind = Kind::kComplete;
    DWORD error = os::kErrorGenFailure;
    int incompletePolls = 0;
    DWORD count = 0;
};

struct ReadOutcome {
    enum class Kind {
        kNatural,         // overlapped: pending, completed by GetOverlappedResult; else at once
        kCompleteAtOnce,  // ReadFile itself returns TRUE with what the time-outs give
        kFail,            // ReadFile returns FALSE with `error`
        kFailOnWait,      // overlapped: pending, and GetOverlappedResult fails with `error`
    };
    Kind kind = Kind::kNatural;
    DWORD error = os::kErrorGenFailure;
};

class FakeOs {
  public:
    using Responder = std::function<void(FakeOs&, Handle port, std::span<const std::uint8_t>)>;

    // The one instance the OS functions act on.
    static FakeOs& Get();

    // Back to a fresh state: time 0, no ports, no scripts, no calls.
    void Reset();

    // --- virtual time ---
    std::uint64_t Now() const { return nowMs_; }
    void Advance(std::uint64_t ms) { nowMs_ += ms; }
    void SetTickStep(DWORD ms) { tickStepMs_ = ms; }        // clock step per GetTickCount call
    void SetTickOrigin(DWORD tick) { tickOrigin_ = tick; }  // GetTickCount = origin + Now()
    DWORD TickCountCalls() const { return tickCalls_; }

    // --- opening and settings ---
    void FailNextCreateFile(DWORD error = os::kErrorFileNotFound);
    void FailNextSetCommState(DWORD error = os::kErrorInvalidParameter);
    void SetInitialDcb(const os::DCB& dcb) { initialDcb_ = dcb; }  // what a new port reports
    os::DCB PortDcb(Handle port) const;
    os::COMMTIMEOUTS PortTimeouts(Handle port) const;
    bool IsOpen(Handle handle) const;
    std::size_t OpenHandleCount() const { return handles_.size(); }
    Handle LastPort() const { return lastPort_; }

    // --- the device side of the line ---
    // Schedules bytes to arrive on `port` (default: the last port opened) `delayMs` from now,
    // each following byte `perByteMs` after the previous one.
    void Deliver(Handle port, std::span<const std::uint8_t> bytes, std::uint64_t delayMs = 0,
                 std::uint64_t perByteMs = 0);
    void Deliver(std::span<const std::uint8_t> bytes, std::uint64_t delayMs = 0,
                 std::uint64_t perByteMs = 0);
    void SetResponder(Responder responder) { responder_ = std::move(responder); }
    std::size_t ArrivedInput(Handle port) const;  // bytes arrived by now and not yet read

    // --- scripted outcomes, consumed one per call ---
    void ScriptWrite(WriteOutcome outcome) { writeScript_.push_back(outcome); }
    void ScriptRead(ReadOutcome outcome) { readScript_.push_back(outcome); }
    void ScriptCommError(DWORD errorWord) { commErrorScript_.push_back(errorWord); }
    // cbOutQue reported by ClearCommError as a function of virtual time (default: always 0).
    void SetOutQueue(std::function<DWORD(std::uint64_t nowMs)> outQueue) {
        outQueue_ = std::move(outQueue);
    }

    // --- inspection ---
    const std::vector<Call>& Calls() const { return calls_; }
    std::vector<Call> CallsOf(Op op) const;
    std::size_t Count(Op op) const;
    // The bytes that reached the line, one entry per write, with the write's handle and time.
    struct LineWrite {
        Handle handle;
        std::uint64_t atMs;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<LineWrite>& LineWrites() const { return lineWrites_; }
    std::vector<std::uint8_t> AllWrittenBytes() const;
    void ClearCalls() { calls_.clear(); }

    // --- used by the OS functions (fake_os.cpp) ---
    Handle CreateFile(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags);
    BOOL Close(Handle handle);
    Handle CreateEvent(BOOL manualReset, BOOL initialState, const char* name);
    BOOL Setup(Handle port, DWORD inQueue, DWORD outQueue);
    BOOL Purge(Handle port, DWORD flags);
    BOOL GetState(Handle port, os::DCB* dcb);
    BOOL SetState(Handle port, const os::DCB* dcb);
    BOOL GetTimeouts(Handle port, os::COMMTIMEOUTS* timeouts);
    BOOL SetTimeouts(Handle port, const os::COMMTIMEOUTS* timeouts);
    BOOL ClearError(Handle port, DWORD* errors, os::COMSTAT* stat);
    BOOL Read(Handle file, void* buffer, DWORD count, DWORD* read, os::OVERLAPPED* overlapped);
    BOOL Write(Handle file, const void* buffer, DWORD count, DWORD* written,
               os::OVERLAPPED* overlapped);
    BOOL OverlappedResult(Handle file, os::OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
    void SleepFor(DWORD ms, Op op, BOOL alertable);
    DWORD TickCount();
    BOOL Beep(unsigned type);
    DWORD LastError() const { return lastError_; }

  private:
    struct Arrival {
        std::uint64_t atMs;
        std::uint8_t byte;
    };
    struct Port {
        std::string name;
        bool overlapped = false;
        os::DCB dcb{};
        os::COMMTIMEOUTS timeouts{};
        std::deque<Arrival> input;
    };
    struct PendingRead {
        Handle port;
        std::uint8_t* buffer;
        DWORD count;
        std::uint64_t startMs;
        bool failOnWait;
        DWORD error;
    };
    struct PendingWrite {
        Handle port;
        std::vector<std::uint8_t> bytes;
        int incompletePolls;
        DWORD count;
    };
    struct ReadResult {
        std::vector<std::uint8_t> bytes;
        std::uint64_t endMs;
    };

    Port* FindPort(Handle handle);
    const Port* FindPort(Handle handle) const;
    ReadResult ReadUnderTimeouts(Port& port, DWORD count, std::uint64_t startMs);
    void PutOnLine(Handle port, std::span<const std::uint8_t> bytes);
    Call& Record(Op op, Handle handle);
    BOOL Fail(Call& call, DWORD error);

    std::uint64_t nowMs_ = 0;
    DWORD tickStepMs_ = 1;
    DWORD tickOrigin_ = 0;
    DWORD tickCalls_ = 0;
    DWORD lastError_ = 0;
    std::uintptr_t nextHandle_ = 0;
    std::map<Handle, Port> ports_;
    std::map<std::string, std::deque<Arrival>> inFlight_;  // by port name, while it is closed
    std::map<Handle, bool> handles_;                       // every open handle; true for ports
    Handle lastPort_ = nullptr;
    os::DCB initialDcb_{};
    std::deque<DWORD> createFileFailures_;
    std::deque<DWORD> setStateFailures_;
    std::deque<WriteOutcome> writeScript_;
    std::deque<ReadOutcome> readScript_;
    std::deque<DWORD> commErrorScript_;
    std::function<DWORD(std::uint64_t)> outQueue_;
    Responder responder_;
    std::map<os::OVERLAPPED*, PendingRead> pendingReads_;
    std::map<os::OVERLAPPED*, PendingWrite> pendingWrites_;
    std::vector<Call> calls_;
    std::vector<LineWrite> lineWrites_;
};

// A read that waits for bytes that are never scheduled (all-zero time-outs) would hang a real
// program; the fake ends it after this long so the test fails instead of hanging.
inline constexpr std::uint64_t kFakeForeverMs = 3'600'000;

}  // namespace rfenc::fake
