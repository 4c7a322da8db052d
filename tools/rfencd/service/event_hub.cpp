// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/event_hub.h"

#include <algorithm>

namespace rfencd {

void EventHub::Subscribe(const std::shared_ptr<Peer>& peer, std::vector<std::string> events) {
    bool first = false;
    {
        const std::lock_guard lock(mutex_);
        first = subscribers_.empty();
        subscribers_[peer->Id()] = Subscription{peer, std::move(events)};
    }
    if (first && changed_) {
        changed_();
    }
}

void EventHub::Unsubscribe(std::uint64_t peerId) {
    bool last = false;
    {
        const std::lock_guard lock(mutex_);
        last = subscribers_.erase(peerId) > 0 && subscribers_.empty();
    }
    if (last && changed_) {
        changed_();
    }
}

bool EventHub::Subscribed(std::uint64_t peerId) const {
    const std::lock_guard lock(mutex_);
    return subscribers_.count(peerId) != 0;
}

bool EventHub::AnyListener() const {
    const std::lock_guard lock(mutex_);
    return !subscribers_.empty();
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
            const auto& events = subscription.events;
            if (!events.empty() && std::find(events.begin(), events.end(), event) == events.end()) {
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
