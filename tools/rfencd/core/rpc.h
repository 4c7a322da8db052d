// SPDX-License-Identifier: MIT
// The seam between the service's two halves: the server (HTTP, WebSocket, who may talk to the
// service) hands each JSON-RPC 2.0 request it has let in to a Dispatcher (the encoders, their
// queues and leases, the methods), which answers it, on any thread, through a Reply. Neither half
// includes the other; the program (tools/rfencd/main.cpp) joins them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace rfencd {

using Json = nlohmann::json;

// The codes of the errors the service answers with (a JSON-RPC error's "code"). Clients rely on
// them: a code keeps its meaning for good.
namespace code {
// JSON-RPC 2.0's own.
inline constexpr int kParseError = -32700;      // the message is not JSON
inline constexpr int kInvalidRequest = -32600;  // JSON, but no JSON-RPC 2.0 request
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
// A run on a card or a library call that failed: the same number, and the same meaning, as
// rfcard's exit code and the card core's fault class (cardkit::Fault).
inline constexpr int kBadRequest = 1;   // a value the card or the library cannot take
inline constexpr int kUnavailable = 2;  // library, encoder, port or emulator not there
inline constexpr int kNoCard = 3;       // no card in the field
inline constexpr int kKeyRefused = 4;   // the key was not accepted / authentication failed
inline constexpr int kRefused = 5;      // the encoder or the card refused the operation
inline constexpr int kNoAnswer = 6;     // no answer, or a garbled one
inline constexpr int kPartial = 7;      // a whole-card run that did some blocks only
inline constexpr int kNotOffered = 8;   // the encoder's library has no such operation
inline constexpr int kFileError = 9;    // a file of the service's could not be read or written
// The service's own.
inline constexpr int kBusy = 10;            // the queue is full, or another client holds the lease
inline constexpr int kTimedOut = 11;        // the request's deadline passed before it was done
inline constexpr int kOutcomeUnknown = 12;  // the encoder went away during a write: verify the card
inline constexpr int kNotAllowed = 13;      // the administrator has not allowed it (inline keys)
inline constexpr int kNoEncoder = 14;       // no encoder of that name, or it is not open
inline constexpr int kUnauthorized = 15;    // a WebSocket's hello without the right token
}  // namespace code

// A stable name for each code above ("parse_error", ..., "no_card", "busy", "outcome_unknown"),
// sent as the error's data.reason; "error" for a code not listed.
const char* CodeName(int errorCode);

// Response objects. `id` is the request's id as it came (a number, a string or null).
Json ResultResponse(const Json& id, Json result);
// {"jsonrpc":"2.0","id":id,"error":{"code":c,"message":m,"data":{"reason":CodeName(c), ...data}}}
// The message is for people and never holds a key or a token.
Json ErrorResponse(const Json& id, int errorCode, std::string_view message, Json data = {});
// {"jsonrpc":"2.0","method":m,"params":params}
Json Notification(std::string_view method, Json params);

// One client connection, as the service sees it. The server owns it.
class Peer {
  public:
    virtual ~Peer() = default;
    // Unique among the connections of this process, never reused.
    virtual std::uint64_t Id() const = 0;
    // A WebSocket, which may hold a lease and receive events; a one-shot POST /v1/rpc may not.
    virtual bool Lasting() const = 0;
    // The Origin the client came with ("" when it sent none), for the log.
    virtual std::string_view Origin() const = 0;
    // Sends a notification (Notification() above). Safe from any thread, never blocks; a peer
    // that has gone, or cannot keep up, drops it.
    virtual void Notify(Json notification) = 0;
};

// Called exactly once per request with the whole response object. Safe to call from any thread.
using Reply = std::function<void(Json response)>;

class Dispatcher {
  public:
    virtual ~Dispatcher() = default;
    // A request that passed the server's checks: an object with "jsonrpc": "2.0", a string
    // "method", "params" absent or an object or array, and "id" absent (a notification), a
    // string, a number or null. Answers through `reply`, exactly once, from any thread, and never
    // throws. For a notification `reply` gets a null Json and the server sends nothing.
    virtual void Call(const std::shared_ptr<Peer>& peer, Json request, Reply reply) = 0;
    // The connection has closed: its lease ends and its subscriptions with it.
    virtual void Closed(std::uint64_t peerId) = 0;
};

}  // namespace rfencd
