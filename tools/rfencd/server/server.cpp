// SPDX-License-Identifier: MIT
#include "tools/rfencd/server/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <thread>

#include "tools/rfencd/core/log.h"
#include "tools/rfencd/server/server_shared.h"
#include "tools/rfencd/server/sessions.h"
#include "tools/rfencd/server/token.h"

namespace rfencd {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr int kIoThreads = 2;
constexpr std::size_t kLargestMessageSetting = 16 * 1024 * 1024;
constexpr Milliseconds kCloseWait{3000};

// Accepts connections on one address, each onto a strand of its own.
class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(net::io_context& context, tcp::acceptor acceptor, std::shared_ptr<ServerShared> shared)
        : context_(context),
          acceptor_(std::move(acceptor)),
          retry_(acceptor_.get_executor()),
          shared_(std::move(shared)) {}

    void Start() {
        net::post(acceptor_.get_executor(),
                  boost::beast::bind_front_handler(&Listener::Accept, shared_from_this()));
    }

    void Stop() {
        net::post(acceptor_.get_executor(), [self = shared_from_this()] {
            boost::system::error_code ignored;
            self->retry_.cancel();
            self->acceptor_.close(ignored);
        });
    }

  private:
    void Accept() {
        acceptor_.async_accept(
            net::make_strand(context_),
            boost::beast::bind_front_handler(&Listener::OnAccept, shared_from_this()));
    }

    void OnAccept(boost::system::error_code error, tcp::socket socket) {
        if (!acceptor_.is_open()) {
            return;
        }
        if (error) {
            // Out of descriptors, say: wait a little rather than spin.
            Log(LogLevel::kWarning, "server.accept_failed", {{"why", error.message()}});
            retry_.expires_after(Milliseconds(100));
            retry_.async_wait([self = shared_from_this()](boost::system::error_code timer) {
                if (!timer) {
                    self->Accept();
                }
            });
            return;
        }
        bool overLimit = false;
        if (shared_->Admit(&overLimit)) {
            // Small messages both ways: each goes out at once, not after the last one's ACK.
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            ServeHttp(shared_, std::move(socket), overLimit);
        } else {
            Log(LogLevel::kWarning, "server.refused",
                {{"why", "too many connections: closed at once"}});
        }
        Accept();
    }

    net::io_context& context_;
    tcp::acceptor acceptor_;
    net::steady_timer retry_;
    std::shared_ptr<ServerShared> shared_;
};

std::string SettingsProblem(const ServerSettings& settings) {
    if (settings.listen.empty()) {
        return "no address to listen on (listen: 127.0.0.1, ::1)";
    }
    for (const std::string& address : settings.listen) {
        if (std::string problem = ListenAddressProblem(address); !problem.empty()) {
            return problem;
        }
    }
    if (settings.maxMessageBytes < 1024 || settings.maxMessageBytes > kLargestMessageSetting) {
        return "maxMessageBytes must lie between 1024 and " +
               std::to_string(kLargestMessageSetting);
    }
    if (settings.maxConnections < 1) {
        return "maxConnections must be at least 1";
    }
    for (const Milliseconds time : {settings.handshakeTimeout, settings.helloTimeout,
                                    settings.idleTimeout, settings.requestTimeout}) {
        if (time.count() <= 0) {
            return "every time-out must be longer than 0 ms";
        }
    }
    if (settings.tokenFile.empty()) {
        return "no token file is set";
    }
    return "";
}

// Opens and binds one acceptor; the error's text when it cannot.
std::optional<tcp::acceptor> Bind(net::io_context& context, const std::string& address,
                                  std::uint16_t port, std::string* error) {
    const tcp::endpoint endpoint(net::ip::make_address(address), port);
    tcp::acceptor acceptor(net::make_strand(context));
    boost::system::error_code failure;
    acceptor.open(endpoint.protocol(), failure);
    if (!failure && endpoint.address().is_v6()) {
        acceptor.set_option(net::ip::v6_only(true), failure);
    }
    if (!failure) {
        acceptor.set_option(net::socket_base::reuse_address(true), failure);
    }
    if (!failure) {
        acceptor.bind(endpoint, failure);
    }
    if (!failure) {
        acceptor.listen(net::socket_base::max_listen_connections, failure);
    }
    if (failure) {
        *error = failure.message();
        return std::nullopt;
    }
    return acceptor;
}

}  // namespace

struct Server::Impl {
    net::io_context context{kIoThreads};
    std::shared_ptr<ServerShared> shared;
    std::vector<std::shared_ptr<Listener>> listeners;
    std::vector<std::string> addresses;
    std::vector<std::thread> threads;
    std::uint16_t port = 0;
    bool stopped = false;
};

std::string ListenAddressProblem(const std::string& address) {
    if (address != "127.0.0.1" && address != "::1") {
        return "the service listens on loopback only (127.0.0.1, ::1), not on '" + address + "'";
    }
    return "";
}

std::unique_ptr<Server> Server::Start(const ServerSettings& settings, Dispatcher& dispatcher,
                                      ServiceIdentity identity, std::string* error) {
    if (std::string problem = SettingsProblem(settings); !problem.empty()) {
        *error = problem;
        return nullptr;
    }
    bool created = false;
    auto token = LoadOrCreateToken(settings.tokenFile, &created, error);
    if (!token) {
        return nullptr;
    }
    if (created) {
        Log(LogLevel::kInfo, "server.token_created", {{"file", settings.tokenFile}});
    }
    auto impl = std::make_unique<Impl>();
    std::vector<tcp::acceptor> acceptors;
    std::uint16_t port = settings.port;
    for (const std::string& address : settings.listen) {
        std::string why;
        auto acceptor = Bind(impl->context, address, port, &why);
        if (!acceptor) {
            // ::1 on a machine without IPv6 loopback: 127.0.0.1 serves alone.
            if (address == "::1" && settings.listen.size() > 1) {
                Log(LogLevel::kWarning, "server.not_listening",
                    {{"address", address}, {"why", why}});
                continue;
            }
            *error = "cannot listen on " + address + " port " + std::to_string(port) + ": " + why;
            return nullptr;
        }
        port = acceptor->local_endpoint().port();
        impl->addresses.push_back(address);
        acceptors.push_back(std::move(*acceptor));
    }
    if (acceptors.empty()) {
        *error = "listening on no address";
        return nullptr;
    }
    impl->port = port;
    AccessRules rules(port, settings.allowedOrigins, std::move(*token));
    impl->shared =
        std::make_shared<ServerShared>(settings, std::move(rules), dispatcher,
                                       std::move(identity.version), std::move(identity.summary));
    for (auto& acceptor : acceptors) {
        impl->listeners.push_back(
            std::make_shared<Listener>(impl->context, std::move(acceptor), impl->shared));
        impl->listeners.back()->Start();
    }
    for (const std::string& address : impl->addresses) {
        Log(LogLevel::kInfo, "server.listening", {{"address", address}, {"port", port}});
    }
    for (int i = 0; i < kIoThreads; ++i) {
        impl->threads.emplace_back([context = &impl->context] { context->run(); });
    }
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
    Stop();
    // The io_context goes with impl_; a connection freed with it tells nobody.
}

std::uint16_t Server::Port() const {
    return impl_->port;
}

const std::vector<std::string>& Server::Addresses() const {
    return impl_->addresses;
}

void Server::Stop() {
    if (impl_->stopped) {
        return;
    }
    impl_->stopped = true;
    for (const auto& listener : impl_->listeners) {
        listener->Stop();
    }
    if (!impl_->shared->CloseAll(kCloseWait)) {
        Log(LogLevel::kWarning, "server.open_at_stop");
    }
    impl_->shared->dispatcherReachable = false;
    impl_->shared->gate->Close();
    impl_->context.stop();
    for (std::thread& thread : impl_->threads) {
        thread.join();
    }
    impl_->listeners.clear();
}

}  // namespace rfencd
