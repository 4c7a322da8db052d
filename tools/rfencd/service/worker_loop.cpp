// SPDX-License-Identifier: MIT
// The encoder worker's thread: it opens the encoder, runs the queued requests one at a time,
// polls the card field while someone listens, and tells a lost encoder from a failed exchange.
//
// Lost or not: a request that ends in "no answer" or "not available" (after the card core's
// retries, so at least three failed attempts), or on corvex in "no card" (its -1 is the same for
// a card missing and an encoder silent), is followed by a key load, which the encoder answers
// without a card. When that fails too, the link is closed and opened again and the key load
// repeated; when the reopen or that key load fails, the encoder is lost: `encoder.lost`, queued
// requests are answered, and the link is reopened with back-off (reconnectMin doubling up to
// reconnectMax) until it answers a key load again: `encoder.back`.
#include <algorithm>

#include "tools/cardkit/library/result_messages.h"
#include "tools/cardkit/text/hex.h"
#include "tools/rfencd/core/log.h"
#include "tools/rfencd/service/encoder_worker.h"
#include "tools/rfencd/service/event_hub.h"

namespace rfencd {

namespace {

bool Suspicious(const Failure& failure, cardkit::LibraryKind kind) {
    return failure.code == code::kNoAnswer || failure.code == code::kUnavailable ||
           failure.code == code::kOutcomeUnknown ||
           (failure.code == code::kNoCard && kind == cardkit::LibraryKind::kCorvex);
}

std::int64_t MillisSince(Clock::time_point from) {
    return std::chrono::duration_cast<Milliseconds>(Clock::now() - from).count();
}

}  // namespace

bool EncoderWorker::Probe() {
    return library_.LoadKey(cardkit::KeyType::kA, 0, cardkit::kTransportKey).ok;
}

bool EncoderWorker::OpenAndProbe(std::string* reason) {
    const cardkit::Outcome opened = device_->Open();
    if (!opened.ok) {
        *reason = cardkit::DescribeOutcome(kind_, opened).message;
        return false;
    }
    if (!Probe()) {
        device_->Close();
        *reason = "it does not answer a key load";
        return false;
    }
    return true;
}

bool EncoderWorker::CheckAlive() {
    if (Probe()) {
        return true;
    }
    device_->Close();
    std::string ignored;
    return OpenAndProbe(&ignored);
}

void EncoderWorker::MarkLost(const std::string& reason) {
    std::vector<Job> waiting;
    {
        const std::lock_guard lock(mutex_);
        state_ = EncoderState::kLost;
        lostReason_ = reason;
        backOff_ = parts_.settings.reconnectMin;
        reconnectAt_ = Clock::now() + backOff_;
        cardKnown_ = false;
        // Opening and closing may still run on a lost encoder; the rest cannot.
        waiting = queue_.TakeIf([](const Job& job) { return job.row->runs == Runs::kInTurn; });
    }
    device_->Close();
    Log(LogLevel::kWarning, "encoder.lost", {{"encoder", Name()}, {"reason", reason}});
    Publish("encoder.lost", {{"reason", reason}});
    for (Job& job : waiting) {
        job.reply(job.notification
                      ? Json()
                      : ResponseFor(job.id, Failure{code::kUnavailable,
                                                    "not run: encoder '" + Name() +
                                                        "' stopped answering (" + reason + ")",
                                                    {{"encoder", Name()}, {"state", "lost"}}}));
    }
}

void EncoderWorker::Reconnect() {
    std::string reason;
    const bool back = OpenAndProbe(&reason);
    {
        const std::lock_guard lock(mutex_);
        if (back) {
            state_ = EncoderState::kOpen;
            lostReason_.clear();
            nextPoll_ = Clock::now();
        } else {
            backOff_ = std::min(backOff_ * 2, parts_.settings.reconnectMax);
            reconnectAt_ = Clock::now() + backOff_;
        }
    }
    if (back) {
        Log(LogLevel::kInfo, "encoder.back", {{"encoder", Name()}});
        Publish("encoder.back", Json::object());
    } else {
        Log(LogLevel::kDebug, "encoder.reconnect_failed",
            {{"encoder", Name()}, {"reason", reason}, {"nextInMs", backOff_.count()}});
    }
}

Answer EncoderWorker::OpenNow() {
    if (State() == EncoderState::kOpen) {
        return Json{{"encoder", Name()}, {"state", "open"}};
    }
    std::string reason;
    if (!OpenAndProbe(&reason)) {
        return Failure{code::kUnavailable,
                       "encoder '" + Name() + "' could not be opened: " + reason,
                       {{"encoder", Name()}, {"state", StateName(State())}}};
    }
    bool wasLost = false;
    {
        const std::lock_guard lock(mutex_);
        wasLost = state_ == EncoderState::kLost;
        state_ = EncoderState::kOpen;
        lostReason_.clear();
    }
    Log(LogLevel::kInfo, "encoder.opened", {{"encoder", Name()}});
    if (wasLost) {
        Publish("encoder.back", Json::object());
    }
    return Json{{"encoder", Name()}, {"state", "open"}};
}

Answer EncoderWorker::CloseNow() {
    device_->Close();
    {
        const std::lock_guard lock(mutex_);
        state_ = EncoderState::kClosed;
        cardKnown_ = false;
    }
    Log(LogLevel::kInfo, "encoder.closed", {{"encoder", Name()}});
    return Json{{"encoder", Name()}, {"state", "closed"}};
}

void EncoderWorker::PollField() {
    cardkit::CardSerial serial;
    const cardkit::Outcome detected = library_.DetectCard(&serial);
    bool suspicious = false;
    if (!detected.ok) {
        const cardkit::Fault fault = cardkit::DescribeOutcome(kind_, detected).fault;
        suspicious =
            fault != cardkit::kNoCard || (kind_ == cardkit::LibraryKind::kCorvex && !Probe());
    }
    if (suspicious) {
        if (!CheckAlive()) {
            MarkLost("it stopped answering while the card field was polled");
        }
        const std::lock_guard lock(mutex_);
        nextPoll_ = Clock::now() + parts_.settings.cardPoll;
        return;
    }
    std::optional<cardkit::CardSerial> gone;
    std::optional<cardkit::CardSerial> placed;
    {
        const std::lock_guard lock(mutex_);
        const std::optional<cardkit::CardSerial> seen =
            detected.ok ? std::optional(serial) : std::nullopt;
        const auto same = [](const std::optional<cardkit::CardSerial>& a,
                             const std::optional<cardkit::CardSerial>& b) {
            return a.has_value() == b.has_value() && (!a || a->bytes == b->bytes);
        };
        if (!cardKnown_ || !same(lastCard_, seen)) {
            if (cardKnown_ && lastCard_) {
                gone = lastCard_;
            }
            placed = seen;
        }
        lastCard_ = seen;
        cardKnown_ = true;
        nextPoll_ = Clock::now() + parts_.settings.cardPoll;
    }
    if (gone) {
        Publish("card.removed", {{"serial", cardkit::ToHex(gone->bytes)}});
    }
    if (placed) {
        Publish("card.placed", {{"serial", cardkit::ToHex(placed->bytes)}});
    }
}

void EncoderWorker::Run(Job& job) {
    const auto started = Clock::now();
    library_.Reset();
    CallContext call{parts_, job.peerId, job.lasting, nullptr, this, &library_};
    Answer answer = Failure{code::kInternalError, "the service failed on this request"};
    try {
        answer = job.row->handler(call, *job.params);
    } catch (const std::exception&) {
        // Only an allocation can throw here; the answer above says so, without detail.
    }
    auto* failure = std::get_if<Failure>(&answer);
    if (failure != nullptr && job.row->runs == Runs::kInTurn && Suspicious(*failure, kind_) &&
        !CheckAlive()) {
        MarkLost("it stopped answering during " + std::string(job.row->name));
        failure->data["encoderLost"] = true;
        failure->message += "; encoder '" + Name() +
                            "' stopped answering, and the service reopens it by itself "
                            "(event encoder.back)";
    }
    const LogLevel level =
        failure != nullptr || job.row->writesCard ? LogLevel::kInfo : LogLevel::kDebug;
    Log(level, "request",
        {{"connection", job.peerId},
         {"method", job.row->name},
         {"encoder", Name()},
         {"ms", MillisSince(started)},
         {"waitedMs", std::chrono::duration_cast<Milliseconds>(started - job.queued).count()},
         {"result", failure != nullptr ? CodeName(failure->code) : "ok"}});
    job.reply(job.notification ? Json() : ResponseFor(job.id, answer));
}

void EncoderWorker::Loop() {
    std::string reason;
    const bool opened = OpenAndProbe(&reason);
    {
        const std::lock_guard lock(mutex_);
        state_ = opened ? EncoderState::kOpen : EncoderState::kLost;
        if (!opened) {
            lostReason_ = reason;
            backOff_ = parts_.settings.reconnectMin;
            reconnectAt_ = Clock::now() + backOff_;
        }
        started_ = true;
    }
    wake_.notify_all();
    if (opened) {
        Log(LogLevel::kInfo, "encoder.opened", {{"encoder", Name()}});
    } else {
        Log(LogLevel::kWarning, "encoder.unavailable",
            {{"encoder", Name()}, {"reason", reason}, {"retryInMs", backOff_.count()}});
    }

    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        if (!parts_.hub.AnyCardListener()) {
            cardKnown_ = false;  // a new subscriber hears of the card already in the field
        }
        if (auto job = queue_.PopFront()) {
            std::optional<Failure> refusal;
            if (job->deadline <= now) {
                const std::int64_t waited =
                    std::chrono::duration_cast<Milliseconds>(now - job->queued).count();
                refusal = Failure{code::kTimedOut,
                                  "not run: the request waited " + std::to_string(waited) +
                                      " ms for encoder '" + Name() + "', its whole deadline",
                                  {{"encoder", Name()}, {"waitedMs", waited}}};
            } else {
                refusal = RefusalLocked(*job, now);
            }
            running_ = !refusal;
            lock.unlock();
            if (refusal) {
                job->reply(job->notification ? Json() : ResponseFor(job->id, *refusal));
            } else {
                Run(*job);
            }
            job.reset();  // the params (and any key in them) go before the lock is taken again
            lock.lock();
            running_ = false;
            nextPoll_ = Clock::now() + parts_.settings.cardPoll;
            continue;
        }
        if (state_ == EncoderState::kLost && now >= reconnectAt_) {
            lock.unlock();
            Reconnect();
            lock.lock();
            continue;
        }
        const bool poll = PollWantedLocked(now);
        if (poll && now >= nextPoll_) {
            lock.unlock();
            PollField();
            lock.lock();
            continue;
        }
        auto until = Clock::time_point::max();
        if (state_ == EncoderState::kLost) {
            until = reconnectAt_;
        }
        if (poll) {
            until = std::min(until, nextPoll_);
        }
        if (until == Clock::time_point::max()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, until);
        }
    }
    lock.unlock();
    device_->Close();
}

bool EncoderWorker::PollWantedLocked(Clock::time_point now) const {
    return state_ == EncoderState::kOpen && !LeasedLocked(now) && queue_.Empty() &&
           parts_.hub.AnyCardListener();
}

}  // namespace rfencd
