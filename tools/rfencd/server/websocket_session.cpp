// SPDX-License-Identifier: MIT
// One WebSocket connection, after Beast's own asynchronous server: a strand, Beast's time-outs
// (handshake; idle, with pings), a size limit on every message, no compression, and a bounded
// queue of messages to send. The first message must be the hello with the token.
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <iterator>
#include <optional>

#include "tools/rfencd/core/log.h"
#include "tools/rfencd/server/connection_peer.h"
#include "tools/rfencd/server/message.h"
#include "tools/rfencd/server/sessions.h"

namespace rfencd {

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;

// Read at most this much at once; a message is put together from such pieces.
constexpr std::size_t kReadChunk = 16 * 1024;

std::string Text(const Json& message) {
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

class WebSocketSession final : public Connection,
                               public std::enable_shared_from_this<WebSocketSession> {
  public:
    WebSocketSession(std::shared_ptr<ServerShared> shared, beast::tcp_stream&& stream,
                     std::uint64_t id, std::string origin)
        : shared_(std::move(shared)),
          ws_(std::move(stream)),
          helloTimer_(ws_.get_executor()),
          id_(id),
          origin_(std::move(origin)) {}

    ~WebSocketSession() override {
        if (peer_ && shared_->dispatcherReachable) {
            shared_->dispatcher.Closed(id_);
        }
        shared_->Release(id_);
    }

    void Start(HttpRequest request) {
        shared_->Register(id_, weak_from_this());
        const ServerSettings& settings = shared_->settings;
        // Beast keeps the time from here: the handshake's, then idle with pings sent halfway.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = settings.handshakeTimeout;
        timeouts.idle_timeout = settings.idleTimeout;
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        websocket::permessage_deflate noCompression;
        noCompression.server_enable = false;
        noCompression.client_enable = false;
        ws_.set_option(noCompression);
        // The size limit is kept here, while reading (ReadSome): Beast's own would tear the
        // connection down at once, and the client might never see the close with 1009.
        ws_.read_message_max(0);
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, "rfencd");
        }));
        ws_.async_accept(
            request, beast::bind_front_handler(&WebSocketSession::OnAccept, shared_from_this()));
    }

    void Shutdown(std::shared_ptr<Connection> self) override {
        net::post(ws_.get_executor(),
                  [session = std::static_pointer_cast<WebSocketSession>(std::move(self))] {
                      session->CloseWith(websocket::close_code::going_away, "the service stops");
                  });
    }

    void Deliver(std::shared_ptr<Connection> self, Json message, std::uint64_t) override {
        net::post(ws_.get_executor(),
                  [session = std::static_pointer_cast<WebSocketSession>(std::move(self)),
                   message = std::move(message)] {
                      if (session->peer_) {
                          session->Send(Text(message));
                      }
                  });
    }

  private:
    void OnAccept(beast::error_code error) {
        if (error) {
            Log(LogLevel::kDebug, "server.handshake_failed",
                {{"connection", id_}, {"why", error.message()}});
            return;
        }
        accepted_ = true;
        const auto limit = shared_->settings.helloTimeout;
        helloTimer_.expires_after(limit);
        helloTimer_.async_wait([session = shared_from_this(), limit](beast::error_code timer) {
            if (!timer && !session->peer_ && !session->ended_) {
                session->Unauthorized(nullptr,
                                      "no hello within " + std::to_string(limit.count()) + " ms");
            }
        });
        Read();
    }

    void Read() {
        ws_.async_read_some(
            buffer_, kReadChunk,
            beast::bind_front_handler(&WebSocketSession::OnRead, shared_from_this()));
    }

    void OnRead(beast::error_code error, std::size_t) {
        if (error) {
            ended_ = true;
            helloTimer_.cancel();
            if (error == beast::error::timeout) {
                Log(LogLevel::kInfo, "server.idle", {{"connection", id_}});
            }
            return;
        }
        if (buffer_.size() > shared_->settings.maxMessageBytes) {
            Log(LogLevel::kInfo, "server.refused",
                {{"connection", id_}, {"why", "a message larger than the limit"}});
            buffer_.consume(buffer_.size());
            CloseWith(websocket::close_code::too_big, "message too big");
            return;
        }
        if (!ws_.is_message_done()) {
            Read();
            return;
        }
        const std::string text = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        const bool isText = ws_.got_text();
        if (!peer_) {
            Hello(text, isText);
            return;
        }
        Handle(text, isText);
        Read();
    }

    void Hello(const std::string& text, bool isText) {
        helloTimer_.cancel();
        IncomingMessage incoming = isText ? ReadMessage(text) : IncomingMessage{};
        if (!isText || !incoming.ok()) {
            Unauthorized(nullptr, "the first message must be the hello with the token");
            return;
        }
        const Json id = ResponseId(incoming.request);
        if (auto problem = shared_->access.HelloProblem(incoming.request)) {
            Unauthorized(id, *problem);
            return;
        }
        peer_ =
            std::make_shared<ConnectionPeer>(id_, true, origin_, weak_from_this(), shared_->gate);
        Json fields{{"connection", id_}};
        if (!origin_.empty()) {
            fields["origin"] = origin_;
        }
        Log(LogLevel::kInfo, "server.connected", fields);
        Send(Text(ResultResponse(
            id, {{"service", "rfencd"}, {"version", shared_->version}, {"connection", id_}})));
        Read();
    }

    void Handle(const std::string& text, bool isText) {
        if (!isText) {
            Send(Text(ErrorResponse(nullptr, code::kInvalidRequest,
                                    "messages are JSON text, not binary")));
            return;
        }
        IncomingMessage incoming = ReadMessage(text);
        if (!incoming.ok()) {
            Send(Text(incoming.error));
            return;
        }
        if (incoming.request["method"] == "hello") {
            Send(Text(ErrorResponse(ResponseId(incoming.request), code::kInvalidRequest,
                                    "this connection has said its hello already")));
            return;
        }
        const std::uint64_t tag = ++lastTag_;
        shared_->dispatcher.Call(peer_, std::move(incoming.request),
                                 incoming.notification ? Reply([](Json) {}) : peer_->ReplyFor(tag));
    }

    // Error 15 where a reply is possible, then the close with 1008 (policy violation).
    void Unauthorized(const Json& id, const std::string& why) {
        Log(LogLevel::kInfo, "server.refused", {{"connection", id_}, {"why", why}});
        Send(Text(ErrorResponse(id, code::kUnauthorized, why)));
        CloseWith(websocket::close_code::policy_error, "unauthorized");
    }

    void Send(std::string text) {
        if (ended_ || closeReason_) {
            return;
        }
        if (queue_.size() >= kSendQueueLimit) {
            Log(LogLevel::kWarning, "server.client_dropped",
                {{"connection", id_}, {"why", "it does not read what it is sent"}});
            Drop();
            return;
        }
        queue_.push_back(std::move(text));
        if (!writing_) {
            WriteNext();
        }
    }

    void WriteNext() {
        writing_ = true;
        ws_.text(true);
        ws_.async_write(net::buffer(queue_.front()),
                        beast::bind_front_handler(&WebSocketSession::OnWrite, shared_from_this()));
    }

    void OnWrite(beast::error_code error, std::size_t) {
        writing_ = false;
        if (error) {
            Drop();
            return;
        }
        queue_.pop_front();
        if (!queue_.empty()) {
            WriteNext();
        } else if (closeReason_) {
            StartClose();
        }
    }

    // Closes once what is queued has been sent.
    void CloseWith(websocket::close_code code, const char* reason) {
        if (!accepted_) {
            Drop();
            return;
        }
        if (ended_ || closeReason_) {
            return;
        }
        closeReason_ = websocket::close_reason(code, reason);
        if (!writing_) {
            StartClose();
        }
    }

    void StartClose() {
        ws_.async_close(*closeReason_, [session = shared_from_this()](beast::error_code) {
            session->ended_ = true;
        });
    }

    void Drop() {
        ended_ = true;
        // The message being written stays until its write completes: the system may still be
        // sending from it (Windows does, until the cancelled write is done).
        queue_.erase(writing_ ? std::next(queue_.begin()) : queue_.begin(), queue_.end());
        beast::get_lowest_layer(ws_).close();
    }

    std::shared_ptr<ServerShared> shared_;
    websocket::stream<beast::tcp_stream> ws_;
    net::steady_timer helloTimer_;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    std::shared_ptr<ConnectionPeer> peer_;  // set by the hello
    const std::uint64_t id_;
    const std::string origin_;
    std::optional<websocket::close_reason> closeReason_;
    std::uint64_t lastTag_ = 0;
    bool accepted_ = false;
    bool writing_ = false;
    bool ended_ = false;
};

}  // namespace

void ServeWebSocket(std::shared_ptr<ServerShared> shared, beast::tcp_stream stream,
                    HttpRequest request, std::uint64_t id) {
    std::string origin(request[http::field::origin]);
    std::make_shared<WebSocketSession>(std::move(shared), std::move(stream), id, std::move(origin))
        ->Start(std::move(request));
}

}  // namespace rfencd
