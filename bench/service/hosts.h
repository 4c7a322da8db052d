// SPDX-License-Identifier: MIT
// The two sides of the service benchmark, each running the same card runs against a paced
// emulator of its own: the service (rfencd --emulate, a process of its own, asked over one
// WebSocket whose hello is done once) and the library directly (the card core's session over the
// library, as rfcard runs it, in this process).
#pragma once

#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/cardkit/card/key_ring.h"
#include "tools/cardkit/library/encoder.h"

namespace rfenc::bench::service {

enum class Operation { kRead, kDump };

// What every run works on: block 4, and a whole-card dump, both with the transport key (as key A,
// then key B: the service's transportKey).
inline constexpr int kReadBlock = 4;

class Host {
  public:
    virtual ~Host() = default;
    // One operation on `encoder` ("corvex" or "pendrel") from start to end; false when it failed.
    virtual bool Run(const std::string& encoder, Operation op) = 0;
};

// rfencd --emulate on an ephemeral loopback port, with a folder of its own for its token and
// log; its emulators are paced (RFENC_EMU_PACING=1 in its environment).
class ServiceHost final : public Host {
  public:
    static std::unique_ptr<ServiceHost> Start(const std::string& program, std::string* error);
    ~ServiceHost() override;
    bool Run(const std::string& encoder, Operation op) override;
    // One request of `method` on `encoder` that the library answers without an exchange with
    // the encoder (lock.code): the service's own round trip. False when it was not answered.
    bool RoundTrip(const std::string& encoder);

  private:
    ServiceHost() = default;
    // Sends the request and reads its answer; whether it is a result (or, with `refusalToo`,
    // any answer to it).
    bool Call(const std::string& method, const nlohmann::json& params, bool refusalToo);
    bool Connect(std::uint16_t port, const std::string& token, std::string* error);

    pid_t pid_ = -1;
    std::string folder_;
    boost::asio::io_context context_;
    std::unique_ptr<boost::beast::websocket::stream<boost::asio::ip::tcp::socket>> ws_;
    std::uint64_t nextId_ = 1;
};

// Both libraries through the card core, each with the built-in emulator the service uses
// (the serial encoder's in a process of its own), paced the same way.
class DirectHost final : public Host {
  public:
    static std::unique_ptr<DirectHost> Start(std::string* error);
    bool Run(const std::string& encoder, Operation op) override;

  private:
    DirectHost() = default;

    std::unique_ptr<cardkit::Encoder> corvex_;
    std::unique_ptr<cardkit::Encoder> pendrel_;
    cardkit::KeyRing keys_;
};

}  // namespace rfenc::bench::service
