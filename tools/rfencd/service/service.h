// SPDX-License-Identifier: MIT
// The encoder service behind the Dispatcher: it checks each request's form and params against
// the method table, answers the service's own methods at once and queues the rest on the
// encoder they name. A timekeeper thread answers requests whose deadline passes while they wait
// and ends leases whose time is up, whatever the encoders are doing.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/rfencd/service/device.h"
#include "tools/rfencd/service/encoder_service.h"
#include "tools/rfencd/service/encoder_worker.h"
#include "tools/rfencd/service/event_hub.h"
#include "tools/rfencd/service/key_store.h"

namespace rfencd {

// EncoderService::Start with the devices `source` gives (tests give their own).
std::unique_ptr<EncoderService> StartService(const ServiceSettings& settings,
                                             const DeviceSource& source, std::string* error);

class Service : public EncoderService {
  public:
    Service(const ServiceSettings& settings, KeyStore keys);
    ~Service() override;

    // Adds an encoder (before Run()).
    void AddEncoder(const EncoderSettings& settings, std::unique_ptr<EncoderDevice> device);
    // Starts the timekeeper and the workers; returns once each has tried to open its encoder.
    void Run();

    void Call(const std::shared_ptr<Peer>& peer, Json request, Reply reply) override;
    void Closed(std::uint64_t peerId) override;
    Json Summary() const override;

  private:
    // Handles a request; answers through `respond` (which the caller makes sure runs once).
    void Handle(const std::shared_ptr<Peer>& peer, Json& request, const Json& id, bool notification,
                Reply& reply, bool* handedOver);
    EncoderWorker* Resolve(const RequestParams& params, Failure* failure) const;
    void KickTimekeeper();
    void TimekeeperLoop();

    ServiceSettings settings_;
    KeyStore keys_;
    EventHub hub_;
    std::vector<std::unique_ptr<EncoderWorker>> workers_;
    ServiceParts parts_;

    std::mutex timeMutex_;
    std::condition_variable timeWake_;
    bool timeStop_ = false;
    bool timeKicked_ = false;
    std::thread timekeeper_;
};

}  // namespace rfencd
