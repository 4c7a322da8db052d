// SPDX-License-Identifier: MIT
// rfencd run (and --emulate): the encoder service behind the server, until SIGINT or SIGTERM (or
// what the hooks say: the Windows service's stop control).
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>

#include "tools/rfencd/commands.h"
#include "tools/rfencd/config.h"
#include "tools/rfencd/core/log.h"
#include "tools/rfencd/program_paths.h"
#include "tools/rfencd/server/server.h"
#include "tools/rfencd/service/encoder_service.h"

namespace rfencd {

namespace {

// The built-in emulators: the serial encoder on an emulated COM1 and the USB encoder.
std::vector<EncoderSettings> EmulatedEncoders() {
    EncoderSettings serial;
    serial.name = "corvex";
    serial.library = "corvex";
    serial.port = 1;
    serial.emulate = true;
    EncoderSettings usb;
    usb.name = "pendrel";
    usb.library = "pendrel";
    usb.emulate = true;
    return {serial, usb};
}

void Fail(const std::string& event, const std::string& why) {
    Log(LogLevel::kError, event, {{"why", why}});
    std::fprintf(stderr, "rfencd: %s\n", why.c_str());
}

// Blocks until SIGINT or SIGTERM; gives its name.
Json WaitForStopSignal() {
    boost::asio::io_context context;
    boost::asio::signal_set signals(context, SIGINT, SIGTERM);
    int received = 0;
    signals.async_wait([&received](const boost::system::error_code& error, int number) {
        if (!error) {
            received = number;
        }
    });
    context.run();
    return {{"signal", received == SIGINT ? "SIGINT" : "SIGTERM"}};
}

}  // namespace

int RunService(const Invocation& invocation, const RunHooks& hooks) {
    bool exists = false;
    const std::string file =
        invocation.configFile ? *invocation.configFile : DefaultConfigFile(&exists);
    std::string error;
    auto config = ReadConfig(file, invocation.configFile.has_value(), &error);
    if (!config) {
        Fail("program.config_refused", error);
        return kExitUsage;
    }
    SetLogMinimum(config->logLevel);
    if (invocation.port) {
        config->server.port = *invocation.port;
    }
    if (invocation.emulate) {
        config->service.encoders = EmulatedEncoders();
    }
    Log(LogLevel::kInfo, "program.starting",
        {{"version", ProgramVersion()},
         {"config", config->file.empty() ? Json() : Json(config->file)},
         {"emulate", invocation.emulate}});
    auto service = EncoderService::Start(config->service, &error);
    if (!service) {
        Fail("program.not_started", error);
        return kExitFailed;
    }
    EncoderService* summary = service.get();
    auto server =
        Server::Start(config->server, *service,
                      {ProgramVersion(), [summary] { return summary->Summary(); }}, &error);
    if (!server) {
        Fail("program.not_started", error);
        return kExitFailed;
    }
    std::fprintf(stdout,
                 "rfencd %s: serving on http://127.0.0.1:%u/ (WebSocket ws://127.0.0.1:%u/v1/ws)"
                 "\nthe token is in %s (rfencd token prints it)\n",
                 ProgramVersion().c_str(), server->Port(), server->Port(),
                 config->server.tokenFile.c_str());
    std::fflush(stdout);
    if (hooks.serving) {
        hooks.serving();
    }
    Log(LogLevel::kInfo, "program.stopping",
        hooks.waitForStop ? hooks.waitForStop() : WaitForStopSignal());
    // The server first, while the service still answers; the service next, whose replies then
    // go nowhere; the server's connections last.
    server->Stop();
    service.reset();
    server.reset();
    Log(LogLevel::kInfo, "program.stopped");
    return kExitDone;
}

}  // namespace rfencd
