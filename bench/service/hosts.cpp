// SPDX-License-Identifier: MIT
#include "bench/service/hosts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

#include "tools/cardkit/run/dump_restore.h"
#include "tools/cardkit/run/session.h"

namespace rfenc::bench::service {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using Json = nlohmann::json;

// What rfencd prints first: where it serves, and where its token is.
bool ReadServing(int fd, std::uint16_t* port, std::string* tokenFile) {
    const std::regex serving(
        "serving on http://127\\.0\\.0\\.1:([0-9]+)/[^\\n]*\\n[^\\n]*token is in ([^ ]+) ");
    std::string text;
    std::smatch found;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::regex_search(text, found, serving)) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 100) > 0) {
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    *port = static_cast<std::uint16_t>(std::stoi(found[1].str()));
    *tokenFile = found[2].str();
    return true;
}

}  // namespace

std::unique_ptr<ServiceHost> ServiceHost::Start(const std::string& program, std::string* error) {
    std::unique_ptr<ServiceHost> host(new ServiceHost());
    char folder[] = "/tmp/bench_service.XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        *error = "cannot make a folder in /tmp";
        return nullptr;
    }
    host->folder_ = folder;
    const std::string config = host->folder_ + "/rfencd.conf";
    std::ofstream(config) << "{}";
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        *error = "cannot make a pipe";
        return nullptr;
    }
    const std::string log = host->folder_ + "/rfencd.log";
    std::vector<std::string> args{program, "--emulate", "--config", config, "--port", "0"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    host->pid_ = ::fork();
    if (host->pid_ == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (logFd >= 0) {
            ::dup2(logFd, STDERR_FILENO);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    std::uint16_t port = 0;
    std::string tokenFile;
    const bool serving = host->pid_ > 0 && ReadServing(output[0], &port, &tokenFile);
    ::close(output[0]);
    if (!serving) {
        *error = "rfencd did not start (its log: " + log + ")";
        return nullptr;
    }
    std::string token;
    std::getline(std::ifstream(tokenFile), token);
    if (!host->Connect(port, token, error)) {
        return nullptr;
    }
    return host;
}

bool ServiceHost::Connect(std::uint16_t port, const std::string& token, std::string* error) {
    ws_ = std::make_unique<beast::websocket::stream<tcp::socket>>(context_);
    beast::error_code failed;
    ws_->next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), failed);
    if (!failed) {
        ws_->next_layer().set_option(tcp::no_delay(true));
        ws_->handshake("127.0.0.1:" + std::to_string(port), "/v1/ws", failed);
    }
    if (failed) {
        *error = "cannot open the WebSocket: " + failed.message();
        return false;
    }
    ws_->text(true);
    const Json hello{
        {"jsonrpc", "2.0"}, {"id", 0}, {"method", "hello"}, {"params", {{"token", token}}}};
    ws_->write(net::buffer(hello.dump()), failed);
    beast::flat_buffer buffer;
    if (!failed) {
        ws_->read(buffer, failed);
    }
    if (failed ||
        !Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false).contains("result")) {
        *error = "the hello was not answered";
        return false;
    }
    return true;
}

ServiceHost::~ServiceHost() {
    if (ws_) {
        beast::error_code ignored;
        ws_->next_layer().close(ignored);
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool ServiceHost::Run(const std::string& encoder, Operation op) {
    Json params{{"encoder", encoder}, {"transportKey", true}};
    if (op == Operation::kRead) {
        params["block"] = kReadBlock;
    }
    return Call(op == Operation::kRead ? "card.read" : "card.dump", params, false);
}

bool ServiceHost::RoundTrip(const std::string& encoder) {
    // corvex has no lock codes: its refusal comes from the worker all the same.
    return Call("lock.code", {{"encoder", encoder}, {"code", "123456"}}, true);
}

bool ServiceHost::Call(const std::string& method, const Json& params, bool refusalToo) {
    const std::uint64_t id = nextId_++;
    const Json request{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
    beast::error_code failed;
    ws_->write(net::buffer(request.dump()), failed);
    beast::flat_buffer buffer;
    if (!failed) {
        ws_->read(buffer, failed);
    }
    if (failed) {
        return false;
    }
    // A client reads the answer: parsing it is part of the service's round trip.
    const Json answer = Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    return answer.is_object() && answer["id"] == id &&
           (answer.contains("result") || (refusalToo && answer.contains("error")));
}

std::unique_ptr<DirectHost> DirectHost::Start(std::string* error) {
    std::unique_ptr<DirectHost> host(new DirectHost());
    const cardkit::KeyOrigin origin{"transport key", 0};
    host->keys_.AddEverySector(cardkit::KeyType::kA, cardkit::kTransportKey, origin);
    host->keys_.AddEverySector(cardkit::KeyType::kB, cardkit::kTransportKey, origin);
    for (const char* library : {"corvex", "pendrel"}) {
        cardkit::EncoderChoice choice;
        choice.library = library;
        choice.emulate = true;
        cardkit::Problem problem;
        auto encoder = cardkit::Encoder::Load(choice, &problem);
        if (!encoder || !encoder->Open().ok) {
            *error = std::string("cannot open ") + library + " on its emulator: " + problem.message;
            return nullptr;
        }
        (std::string(library) == "corvex" ? host->corvex_ : host->pendrel_) = std::move(encoder);
    }
    return host;
}

bool DirectHost::Run(const std::string& encoder, Operation op) {
    cardkit::Encoder& chosen = encoder == "corvex" ? *corvex_ : *pendrel_;
    // A session of its own for each run, as the service makes one for each request.
    cardkit::SessionSettings settings;
    settings.retries = 2;
    cardkit::CardSession session(chosen.Library(), keys_, settings);
    cardkit::CardSerial serial;
    if (session.Start(&serial)) {
        return false;
    }
    if (op == Operation::kRead) {
        cardkit::Block data{};
        return !session.Read(kReadBlock, &data);
    }
    return cardkit::DumpCard(session, {}).BlocksRead() == cardkit::kBlocks;
}

}  // namespace rfenc::bench::service
