// SPDX-License-Identifier: MIT
// Who hears the service's events: connections that subscribed (WebSockets only), each to all
// events or to the ones it named. An event goes out as a JSON-RPC notification through the
// connection's Peer, which never blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/rfencd/core/rpc.h"

namespace rfencd {

class EventHub {
  public:
    // `changed` is called (outside the hub's lock) when the number of subscribers to card events
    // goes from 0 to more or back: the workers poll the card field only while someone listens.
    explicit EventHub(std::function<void()> changed) : changed_(std::move(changed)) {}

    // `events` empty: all of them. Subscribing again replaces the earlier choice.
    void Subscribe(const std::shared_ptr<Peer>& peer, std::vector<std::string> events);
    void Unsubscribe(std::uint64_t peerId);
    bool Subscribed(std::uint64_t peerId) const;
    // Whether someone subscribes to card.placed or card.removed.
    bool AnyCardListener() const;
    std::size_t Count() const;

    // Sends Notification(event, params) to every subscriber of that event.
    void Publish(std::string_view event, const Json& params);

  private:
    struct Subscription {
        std::weak_ptr<Peer> peer;
        std::vector<std::string> events;
        bool Wants(std::string_view event) const;
    };
    std::size_t CardListenersLocked() const;

    std::function<void()> changed_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Subscription> subscribers_;
};

}  // namespace rfencd
