// SPDX-License-Identifier: MIT
// The service's encoders behind the JSON-RPC seam: each configured encoder is owned by a worker
// thread of its own, which alone calls its library; requests wait for it in a bounded queue with
// deadlines, a client may hold a lease for a job of several steps, and subscribers hear of cards
// placed and removed, encoders lost and back, and leases.
#pragma once

#include <memory>
#include <string>

#include "tools/rfencd/core/rpc.h"
#include "tools/rfencd/core/settings.h"

namespace rfencd {

class EncoderService : public Dispatcher {
  public:
    // Reads the key file, loads each encoder's library (one after the other, on the calling
    // thread: loading sends nothing) and starts a worker for each encoder, which opens it (an
    // encoder that cannot be opened yet is retried with back-off, and logged); returns once each
    // worker has tried once. Null, with `error` for the administrator, when the settings cannot
    // work (a key file others may read, two encoders of one name, a library that is not there,
    // ...).
    static std::unique_ptr<EncoderService> Start(const ServiceSettings& settings,
                                                 std::string* error);
    // Stops the workers: queued requests are answered, encoders closed, emulators stopped.
    ~EncoderService() override = default;

    // What GET /v1/info may add beside the version: nothing secret (encoder names and kinds).
    virtual Json Summary() const = 0;
};

}  // namespace rfencd
