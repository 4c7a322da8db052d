// SPDX-License-Identifier: MIT
// One HTTP connection, after Beast's own asynchronous server: a strand, a time limit on every
// read and write, and size limits on the header and the body.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <vector>

#include "tools/rfencd/core/log.h"
#include "tools/rfencd/server/connection_peer.h"
#include "tools/rfencd/server/sessions.h"

namespace rfencd {

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr std::size_t kMaxDrainBytes = 1024 * 1024;
constexpr Milliseconds kDrainTime{1000};

class HttpSession final : public Connection, public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(std::shared_ptr<ServerShared> shared, tcp::socket&& socket, bool overLimit)
        : shared_(std::move(shared)),
          stream_(std::move(socket)),
          timer_(stream_.get_executor()),
          id_(NextConnectionId()),
          overLimit_(overLimit) {}

    ~HttpSession() override {
        if (handedOver_) {
            return;
        }
        if (peer_ && shared_->dispatcherReachable) {
            shared_->dispatcher.Closed(id_);
        }
        shared_->Release(id_);
    }

    void Start() {
        shared_->Register(id_, weak_from_this());
        net::dispatch(stream_.get_executor(),
                      beast::bind_front_handler(&HttpSession::Read, shared_from_this()));
    }

    void Shutdown(std::shared_ptr<Connection> self) override {
        net::post(stream_.get_executor(),
                  [session = std::static_pointer_cast<HttpSession>(std::move(self))] {
                      session->closing_ = true;
                      session->timer_.cancel();
                      beast::error_code ignored;
                      session->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                      session->stream_.close();
                  });
    }

    void Deliver(std::shared_ptr<Connection> self, Json message, std::uint64_t tag) override {
        net::post(stream_.get_executor(),
                  [session = std::static_pointer_cast<HttpSession>(std::move(self)),
                   message = std::move(message),
                   tag]() mutable { session->Answer(tag, std::move(message)); });
    }

  private:
    RouteContext Context() const {
        return RouteContext{shared_->settings, shared_->access, shared_->version, shared_->summary};
    }

    void Read() {
        if (closing_) {
            return;
        }
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
        parser_->body_limit(shared_->settings.maxMessageBytes);
        // The first request within the handshake time; a kept-alive connection may then idle.
        stream_.expires_after(requests_ == 0 ? shared_->settings.handshakeTimeout
                                             : shared_->settings.idleTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::OnRead, shared_from_this()));
    }

    void OnRead(beast::error_code error, std::size_t) {
        // The header's fields are read by then (a Content-Length past the limit ends it).
        if (error == http::error::body_limit) {
            Route route = RefuseAnyway(
                parser_->get(), Context(), http::status::payload_too_large, "too_large",
                "a request body is at most " + std::to_string(shared_->settings.maxMessageBytes) +
                    " bytes");
            LogRefusal(parser_->get(), route);
            Send(std::move(route.response), true);
            return;
        }
        if (error == http::error::header_limit) {
            HttpResponse response{http::status::request_header_fields_too_large, 11};
            response.set(http::field::content_type, "application/json");
            response.body() =
                R"({"error":"too_large","message":"the request header is too large"})";
            response.prepare_payload();
            Log(LogLevel::kInfo, "server.refused", {{"connection", id_}, {"status", 431}});
            Send(std::move(response), true);
            return;
        }
        if (error) {
            if (error != http::error::end_of_stream && error != net::error::operation_aborted) {
                Log(LogLevel::kDebug, "server.connection_ended",
                    {{"connection", id_}, {"why", error.message()}});
            }
            return;
        }
        ++requests_;
        HttpRequest request = parser_->release();
        if (overLimit_) {
            Route route = RefuseAnyway(
                request, Context(), http::status::service_unavailable, "too_many_connections",
                "the service has as many connections open as it takes; try again");
            LogRefusal(request, route);
            Send(std::move(route.response), true);
            return;
        }
        Route route = RouteRequest(request, Context());
        switch (route.kind) {
            case Route::Kind::kRespond:
                LogRefusal(request, route);
                Send(std::move(route.response), !request.keep_alive());
                return;
            case Route::Kind::kUpgrade:
                handedOver_ = true;
                timer_.cancel();
                ServeWebSocket(shared_, std::move(stream_), std::move(request), id_);
                return;
            case Route::Kind::kCall:
                Dispatch(std::move(route), std::move(request));
                return;
        }
    }

    void LogRefusal(const HttpRequest& request, const Route& route) {
        if (route.refusal.empty()) {
            return;
        }
        Json fields{{"connection", id_},
                    {"status", route.response.result_int()},
                    {"method", std::string(request.method_string())},
                    {"why", route.refusal}};
        const auto origin = request[http::field::origin];
        if (!origin.empty()) {
            fields["origin"] = std::string(origin.substr(0, 200));
        }
        if (route.response.result() == http::status::misdirected_request) {
            fields["host"] = std::string(request[http::field::host].substr(0, 200));
        }
        Log(LogLevel::kInfo, "server.refused", fields);
    }

    void Dispatch(Route route, HttpRequest request) {
        if (!peer_) {
            peer_ = std::make_shared<ConnectionPeer>(id_, false,
                                                     std::string(request[http::field::origin]),
                                                     weak_from_this(), shared_->gate);
        }
        pending_ = std::move(request);
        const std::uint64_t tag = ++lastTag_;
        if (route.notification) {
            shared_->dispatcher.Call(peer_, std::move(route.call), [](Json) {});
            Send(JsonRpcAnswer(*pending_, nullptr), !pending_->keep_alive());
            return;
        }
        awaiting_ = tag;
        const Json id = route.call["id"];
        const auto limit = shared_->settings.requestTimeout;
        timer_.expires_after(limit);
        timer_.async_wait([session = shared_from_this(), tag, id, limit](beast::error_code error) {
            if (!error) {
                session->Answer(tag, ErrorResponse(id, code::kTimedOut,
                                                   "no answer within " +
                                                       std::to_string(limit.count()) + " ms"));
            }
        });
        shared_->dispatcher.Call(peer_, std::move(route.call), peer_->ReplyFor(tag));
    }

    // The answer to the request `tag`, unless that one was answered already (its time ran out).
    void Answer(std::uint64_t tag, Json response) {
        if (tag == 0 || tag != awaiting_ || !pending_) {
            return;
        }
        awaiting_ = 0;
        timer_.cancel();
        Send(JsonRpcAnswer(*pending_, response), !pending_->keep_alive());
    }

    void Send(HttpResponse response, bool close) {
        if (closing_) {
            return;
        }
        if (close) {
            response.keep_alive(false);
        }
        response_ = std::make_shared<HttpResponse>(std::move(response));
        stream_.expires_after(shared_->settings.handshakeTimeout);
        http::async_write(stream_, *response_,
                          beast::bind_front_handler(&HttpSession::OnWrite, shared_from_this(),
                                                    response_->need_eof()));
    }

    void OnWrite(bool close, beast::error_code error, std::size_t) {
        response_.reset();
        pending_.reset();
        if (error) {
            return;
        }
        if (close) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            Drain();
            return;
        }
        Read();
    }

    // Reads what the client still sends (the rest of a body too large) until it closes, for a
    // little while: closing with bytes unread would reset the connection, and the client could
    // lose the answer it was just sent.
    void Drain() {
        if (drained_ >= kMaxDrainBytes) {
            return;
        }
        if (drained_ == 0) {
            stream_.expires_after(kDrainTime);
        }
        drain_.resize(16 * 1024);
        stream_.async_read_some(
            net::buffer(drain_),
            [session = shared_from_this()](beast::error_code error, std::size_t bytes) {
                session->drained_ += bytes;
                if (!error) {
                    session->Drain();
                }
            });
    }

    std::shared_ptr<ServerShared> shared_;
    beast::tcp_stream stream_;
    net::steady_timer timer_;  // the longest a POST waits for its answer
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<HttpResponse> response_;
    std::optional<HttpRequest> pending_;  // the request being answered
    std::shared_ptr<ConnectionPeer> peer_;
    const std::uint64_t id_;
    const bool overLimit_;
    std::uint64_t requests_ = 0;
    std::uint64_t lastTag_ = 0;
    std::uint64_t awaiting_ = 0;  // the tag of the request waiting for its answer
    std::vector<char> drain_;
    std::size_t drained_ = 0;
    bool handedOver_ = false;  // the WebSocket session owns the connection now
    bool closing_ = false;
};

}  // namespace

void ServeHttp(std::shared_ptr<ServerShared> shared, tcp::socket socket, bool overLimit) {
    std::make_shared<HttpSession>(std::move(shared), std::move(socket), overLimit)->Start();
}

}  // namespace rfencd
