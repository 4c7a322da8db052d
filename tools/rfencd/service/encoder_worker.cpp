// SPDX-License-Identifier: MIT
// The encoder worker's side that any thread calls: admission, leases, expiry, status.
#include "tools/rfencd/service/encoder_worker.h"

#include "tools/cardkit/text/hex.h"
#include "tools/rfencd/core/log.h"
#include "tools/rfencd/service/event_hub.h"

namespace rfencd {

namespace {

std::int64_t MillisBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::ceil<Milliseconds>(to - from).count();
}

void Refuse(Job& job, const Failure& failure) {
    job.reply(job.notification ? Json() : ResponseFor(job.id, failure));
}

}  // namespace

const char* StateName(EncoderState state) {
    switch (state) {
        case EncoderState::kOpen:
            return "open";
        case EncoderState::kLost:
            return "lost";
        case EncoderState::kClosed:
            return "closed";
    }
    return "lost";
}

EncoderWorker::EncoderWorker(EncoderSettings settings, std::unique_ptr<EncoderDevice> device,
                             ServiceParts& parts, std::function<void()> wakeTimekeeper)
    : settings_(std::move(settings)),
      device_(std::move(device)),
      library_(device_->Library()),
      kind_(device_->Library().Kind()),
      parts_(parts),
      wakeTimekeeper_(std::move(wakeTimekeeper)),
      queue_(parts.settings.queueLimit) {}

EncoderWorker::~EncoderWorker() {
    Stop();
}

void EncoderWorker::Start() {
    std::unique_lock lock(mutex_);
    thread_ = std::thread([this] { Loop(); });
    wake_.wait(lock, [this] { return started_; });
}

void EncoderWorker::Stop() {
    std::vector<Job> left;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        left = queue_.TakeAll();
    }
    wake_.notify_all();
    // Answered before the request that runs has ended: the wait may be long.
    for (Job& job : left) {
        Refuse(job, {code::kUnavailable, "the service is stopping; the request was not run"});
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool EncoderWorker::LeasedLocked(Clock::time_point now) const {
    return lease_ && lease_->ends > now;
}

std::optional<Failure> EncoderWorker::RefusalLocked(const Job& job, Clock::time_point now) const {
    const std::string encoder = "encoder '" + Name() + "'";
    if (stopping_) {
        return Failure{code::kUnavailable, "the service is stopping"};
    }
    if (job.row->runs == Runs::kInTurn && state_ == EncoderState::kClosed) {
        return Failure{code::kNoEncoder,
                       encoder + " is closed (encoder.open opens it)",
                       {{"encoder", Name()}, {"state", "closed"}}};
    }
    if (job.row->runs == Runs::kInTurn && state_ == EncoderState::kLost) {
        return Failure{
            code::kUnavailable,
            encoder + " does not answer (" + lostReason_ +
                "); the service reopens it by itself, next in " +
                std::to_string(std::max<std::int64_t>(0, MillisBetween(now, reconnectAt_))) + " ms",
            {{"encoder", Name()}, {"state", "lost"}}};
    }
    if (LeasedLocked(now) && lease_->holder != job.peerId) {
        const std::int64_t left = MillisBetween(now, lease_->ends);
        return Failure{
            code::kBusy,
            encoder + " is leased by another connection for " + std::to_string(left) + " ms more",
            {{"encoder", Name()}, {"leased", true}, {"leaseRemainingMs", left}}};
    }
    return std::nullopt;
}

void EncoderWorker::Submit(Job job) {
    std::optional<Failure> refusal;
    {
        const std::lock_guard lock(mutex_);
        refusal = RefusalLocked(job, Clock::now());
        if (!refusal && !queue_.Push(job)) {
            refusal = Failure{code::kBusy,
                              "encoder '" + Name() + "' has " + std::to_string(queue_.Size()) +
                                  " requests waiting, the most it queues; try again shortly",
                              {{"encoder", Name()}, {"queued", queue_.Size()}}};
        }
    }
    if (refusal) {
        Refuse(job, *refusal);
        return;
    }
    wake_.notify_all();
    wakeTimekeeper_();
}

void EncoderWorker::Publish(std::string_view event, Json params) {
    params["encoder"] = Name();
    parts_.hub.Publish(event, params);
}

void EncoderWorker::PublishLeaseLocked(Json params) {
    // Under the lock that guards the lease: the lease changes on several threads (an acquire on
    // the worker's, a release or a closed connection on the server's, the time limit on the
    // timekeeper's), and an event sent after the lock is let go could overtake the next change's
    // (an "acquired" before the "released" it follows). Publishing never blocks.
    Publish("lease.changed", std::move(params));
}

Answer EncoderWorker::Acquire(std::uint64_t peerId, Milliseconds time) {
    Json result;
    {
        const std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (LeasedLocked(now) && lease_->holder != peerId) {
            return Failure{code::kBusy,
                           "encoder '" + Name() + "' is leased by another connection",
                           {{"encoder", Name()}, {"leased", true}}};
        }
        const bool renewed = LeasedLocked(now);
        lease_ = Lease{peerId, now + time};
        result = {{"encoder", Name()},
                  {"connection", peerId},
                  {"ms", time.count()},
                  {"renewed", renewed}};
        PublishLeaseLocked({{"connection", peerId}, {"ms", time.count()}, {"reason", "acquired"}});
    }
    Log(LogLevel::kInfo, "lease.acquired",
        {{"encoder", Name()}, {"connection", peerId}, {"ms", time.count()}});
    wakeTimekeeper_();
    return result;
}

bool EncoderWorker::ReleaseLease(std::uint64_t peerId) {
    {
        const std::lock_guard lock(mutex_);
        if (!LeasedLocked(Clock::now()) || lease_->holder != peerId) {
            return false;
        }
        lease_.reset();
        PublishLeaseLocked({{"connection", nullptr}, {"reason", "released"}});
    }
    wake_.notify_all();
    Log(LogLevel::kInfo, "lease.ended",
        {{"encoder", Name()}, {"connection", peerId}, {"reason", "released"}});
    return true;
}

void EncoderWorker::PeerClosed(std::uint64_t peerId) {
    std::vector<Job> dropped;
    bool leaseEnded = false;
    {
        const std::lock_guard lock(mutex_);
        dropped = queue_.TakeFrom(peerId);
        if (lease_ && lease_->holder == peerId) {
            leaseEnded = LeasedLocked(Clock::now());
            lease_.reset();
        }
        if (leaseEnded) {
            PublishLeaseLocked({{"connection", nullptr}, {"reason", "closed"}});
        }
    }
    for (Job& job : dropped) {
        Refuse(job, {code::kTimedOut, "not run: the connection closed before its turn"});
    }
    if (leaseEnded) {
        wake_.notify_all();
        Log(LogLevel::kInfo, "lease.ended",
            {{"encoder", Name()}, {"connection", peerId}, {"reason", "closed"}});
    }
}

std::optional<Json> EncoderWorker::ExpireLeaseLocked(Clock::time_point now) {
    if (!lease_ || lease_->ends > now) {
        return std::nullopt;
    }
    const std::uint64_t holder = lease_->holder;
    lease_.reset();
    return Json{{"connection", holder}};
}

Clock::time_point EncoderWorker::ExpireDue(Clock::time_point now) {
    std::vector<Job> expired;
    std::optional<Json> leaseEnded;
    Clock::time_point next = Clock::time_point::max();
    {
        const std::lock_guard lock(mutex_);
        expired = queue_.TakeExpired(now);
        leaseEnded = ExpireLeaseLocked(now);
        if (leaseEnded) {
            PublishLeaseLocked({{"connection", nullptr}, {"reason", "expired"}});
        }
        if (const auto earliest = queue_.EarliestDeadline()) {
            next = *earliest;
        }
        if (lease_) {
            next = std::min(next, lease_->ends);
        }
    }
    for (Job& job : expired) {
        const std::int64_t waited = MillisBetween(job.queued, now);
        Refuse(job, {code::kTimedOut,
                     "not run: the request waited " + std::to_string(waited) + " ms for encoder '" +
                         Name() + "', its whole deadline",
                     {{"encoder", Name()}, {"waitedMs", waited}}});
    }
    if (leaseEnded) {
        wake_.notify_all();
        Log(LogLevel::kInfo, "lease.ended",
            {{"encoder", Name()},
             {"connection", (*leaseEnded)["connection"]},
             {"reason", "expired"}});
    }
    return next;
}

void EncoderWorker::Wake() {
    {
        const std::lock_guard lock(mutex_);  // so the thread cannot miss it between test and wait
    }
    wake_.notify_all();
}

void EncoderWorker::Greet(const std::shared_ptr<Peer>& peer) {
    std::optional<cardkit::CardSerial> card;
    {
        const std::lock_guard lock(mutex_);
        if (cardKnown_ && state_ == EncoderState::kOpen) {
            card = lastCard_;
        }
    }
    if (card) {
        peer->Notify(Notification("card.placed",
                                  {{"serial", cardkit::ToHex(card->bytes)}, {"encoder", Name()}}));
    }
}

EncoderState EncoderWorker::State() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

Json EncoderWorker::Status() const {
    const std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    Json lease = nullptr;
    if (LeasedLocked(now)) {
        lease = {{"connection", lease_->holder}, {"remainingMs", MillisBetween(now, lease_->ends)}};
    }
    Json card = nullptr;
    if (cardKnown_ && lastCard_) {
        card = cardkit::ToHex(lastCard_->bytes);
    }
    Json status = {{"name", Name()},
                   {"library", cardkit::LibraryName(kind_)},
                   {"state", StateName(state_)},
                   {"queued", queue_.Size()},
                   {"busy", running_},
                   {"lease", lease},
                   {"card", card}};
    if (state_ == EncoderState::kLost) {
        status["reason"] = lostReason_;
    }
    return status;
}

}  // namespace rfencd
