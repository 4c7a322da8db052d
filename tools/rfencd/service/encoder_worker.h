// SPDX-License-Identifier: MIT
// One configured encoder and the thread that owns it: the only thread that calls its library.
// Requests wait in its bounded queue and run one at a time, in the order they came; a connection
// may hold the encoder's lease; while someone subscribes to events and the encoder is idle and
// not leased, the thread polls the card field. When the encoder stops answering it is declared
// lost (see CheckAlive in worker_loop.cpp) and reopened with back-off.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/cardkit/library/card_library.h"
#include "tools/rfencd/core/settings.h"
#include "tools/rfencd/service/device.h"
#include "tools/rfencd/service/job_queue.h"
#include "tools/rfencd/service/method_table.h"
#include "tools/rfencd/service/watched_library.h"

namespace rfencd {

enum class EncoderState { kOpen, kLost, kClosed };
const char* StateName(EncoderState state);  // "open", "lost", "closed"

class EncoderWorker {
  public:
    EncoderWorker(EncoderSettings settings, std::unique_ptr<EncoderDevice> device,
                  ServiceParts& parts, std::function<void()> wakeTimekeeper);
    ~EncoderWorker();  // Stop()
    EncoderWorker(const EncoderWorker&) = delete;
    EncoderWorker& operator=(const EncoderWorker&) = delete;

    // Starts the thread and waits until it has tried to open the encoder once.
    void Start();
    // Answers what is queued ("the service is stopping"), ends the thread, closes the encoder.
    void Stop();

    const std::string& Name() const { return settings_.name; }
    const EncoderSettings& Settings() const { return settings_; }
    cardkit::LibraryKind Kind() const { return kind_; }

    // ---- Any thread ----
    // Queues the job, or answers it at once when it cannot be taken (closed or lost encoder,
    // another connection's lease, a full queue).
    void Submit(Job job);
    // Ends the lease when `peerId` holds it; whether it did.
    bool ReleaseLease(std::uint64_t peerId);
    // The connection has gone: its lease ends, its queued requests are dropped (not run).
    void PeerClosed(std::uint64_t peerId);
    // Answers queued requests whose deadline has passed and ends a lease whose time is up;
    // returns when it next has to (time_point::max(): nothing pending).
    Clock::time_point ExpireDue(Clock::time_point now);
    // Subscribers came or went: the thread looks again at whether to poll.
    void Wake();
    // A new subscriber to card.placed hears of the card the polls see in the field now (it may
    // hear of it twice, when a poll finds it at the same moment).
    void Greet(const std::shared_ptr<Peer>& peer);
    EncoderState State() const;
    // {name, library, state, queued, lease: {connection, remainingMs} | null, card}
    Json Status() const;

    // ---- The worker thread (handlers) ----
    Answer Acquire(std::uint64_t peerId, Milliseconds time);
    Answer OpenNow();
    Answer CloseNow();

  private:
    struct Lease {
        std::uint64_t holder;
        Clock::time_point ends;
    };

    // Why a job cannot run now, or nothing. Under the lock.
    std::optional<Failure> RefusalLocked(const Job& job, Clock::time_point now) const;
    // Ends the lease (and tells the subscribers) when its time is up. Under the lock.
    std::optional<Json> ExpireLeaseLocked(Clock::time_point now);
    bool LeasedLocked(Clock::time_point now) const;
    bool PollWantedLocked(Clock::time_point now) const;
    void Publish(std::string_view event, Json params);
    // lease.changed, in the order the lease changes. Under the lock.
    void PublishLeaseLocked(Json params);

    // worker_loop.cpp: the thread body.
    void Loop();
    void Run(Job& job);
    void PollField();
    bool Probe();
    bool CheckAlive();
    bool OpenAndProbe(std::string* reason);
    void MarkLost(const std::string& reason);
    void Reconnect();

    EncoderSettings settings_;
    std::unique_ptr<EncoderDevice> device_;
    WatchedLibrary library_;
    cardkit::LibraryKind kind_;
    ServiceParts& parts_;
    std::function<void()> wakeTimekeeper_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    JobQueue queue_;
    EncoderState state_ = EncoderState::kLost;
    std::optional<Lease> lease_;
    bool stopping_ = false;
    bool started_ = false;
    bool running_ = false;  // a job is running
    Clock::time_point nextPoll_{};
    Clock::time_point reconnectAt_{};
    Milliseconds backOff_{0};
    std::string lostReason_;
    // The card the polls last saw (nothing: none; unknown until the first poll).
    std::optional<cardkit::CardSerial> lastCard_;
    bool cardKnown_ = false;
    std::thread thread_;
};

}  // namespace rfencd
