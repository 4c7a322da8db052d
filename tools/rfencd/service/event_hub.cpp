// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/event_hub.h"

#include <algorithm>

namespace rfencd {

bool EventHub::Subscription::Wants(std::string_view event) const {
    return events.empty() || std::find(events.begin(), events.end(), event) != events.end();
}

std::size_t EventHub::CardListenersLocked() const {
    return static_cast<std::size_t>(
        std::count_if(subscribers_.begin(), subscribers_.end(), [](const auto& entry) {
            return entry.second.Wants("card.placed") || entry.second.Wants("card.removed");
        }));
}

void EventHub::Subscribe(const std::shared_ptr<Peer>& peer, std::vector<std::string> events) {
    bool flipped = false;
    {
        const std::lock_guard lock(mutex_);
        const bool before = CardListenersLocked() > 0;
        subscribers_[peer->Id()] = Subscription{peer, std::move(events)};
        flipped = before != (CardListenersLocked() > 0);
    }
    if (flipped && changed_) {
        changed_();
    }
}

void EventHub::Unsubscribe(std::uint64_t peerId) {
    bool flipped = false;
    {
        const std::lock_guard lock(mutex_);
        const bool before = CardListenersLocked() > 0;
        subscribers_.erase(peerId);
        flipped = before != (CardListenersLocked() > 0);
    }
    if (flipped && changed_) {
        changed_();
    }
}

bool EventHub::Subscribed(std::uint64_t peerId) const {
    const std::lock_guard lock(mutex_);
    return subscribers_.count(peerId) != 0;
}

bool EventHub::AnyCardListener() const {
    const std::lock_guard lock(mutex_);
    return CardListenersLocked() > 0;
}

std::size_t EventHub::Count() const {
    const std::lock_guard lock(mutex_);
    return subscribers_.size();
}

void EventHub::Publish(std::string_view event, const Json& params) {
    std::vector<std::shared_ptr<Peer>> to;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [id, subscription] : subscribers_) {
            if (!subscription.Wants(event)) {
                continue;
            }
            if (auto peer = subscription.peer.lock()) {
                to.push_back(std::move(peer));
            }
        }
    }
    for (const auto& peer : to) {
        peer->Notify(Notification(event, params));
    }
}

}  // namespace rfencd
