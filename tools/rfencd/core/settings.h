// SPDX-License-Identifier: MIT
// What the administrator sets for the service: the server's half (who may talk to it and how
// much) and the service's half (which encoders, which keys, how requests wait). The program
// fills them from the command line and the configuration file; every limit has a safe default.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rfencd {

using Milliseconds = std::chrono::milliseconds;

// The loopback port the service listens on unless told otherwise.
inline constexpr std::uint16_t kDefaultPort = 7519;

struct ServerSettings {
    // Addresses to listen on: loopback only (127.0.0.1, ::1); any other is refused at start-up.
    std::vector<std::string> listen{"127.0.0.1", "::1"};
    std::uint16_t port = kDefaultPort;  // 0: any free port (tests), told in the log
    // Origins a page may come from, each exactly as a browser sends it ("https://pms.example").
    // The service's own page (http://127.0.0.1:PORT, http://localhost:PORT, http://[::1]:PORT)
    // is always allowed.
    std::vector<std::string> allowedOrigins;
    std::string tokenFile;                    // the per-install secret (0600)
    std::size_t maxMessageBytes = 64 * 1024;  // an HTTP body or a WebSocket message
    std::size_t maxConnections = 64;          // open at once, HTTP and WebSocket together
    // To send a request's header, and to finish a WebSocket handshake.
    Milliseconds handshakeTimeout{5000};
    Milliseconds helloTimeout{3000};  // from the WebSocket's opening to its hello with the token
    Milliseconds idleTimeout{60000};  // a connection with no traffic (WebSocket: pings answered)
    Milliseconds requestTimeout{120000};  // the longest a one-shot POST waits for its answer
    std::optional<std::string> pageDir;   // the service's own page, served at /
};

// One encoder the service owns.
struct EncoderSettings {
    std::string name;                           // how requests name it ("desk", "corvex")
    std::string library = "corvex";             // corvex, pendrel, or the path of a library file
    int port = 1;                               // COMn of a serial encoder (pendrel: not used)
    bool emulate = false;                       // the built-in emulator stands in for the device
    std::optional<std::string> emulatorCard;    // with emulate: the emulator's card file
    std::optional<std::string> emulatorFaults;  // with emulate: faults to inject
};

struct ServiceSettings {
    std::vector<EncoderSettings> encoders;
    // Named keys (0600, the forms rfcard reads: NAME = KEY lines); requests name them.
    std::optional<std::string> keyFile;
    bool allowInlineKeys = false;            // keys given in a request itself
    std::optional<std::string> templateDir;  // card templates a request may name
    std::size_t queueLimit = 16;             // requests waiting per encoder
    Milliseconds defaultDeadline{15000};     // a request that names none
    Milliseconds maxDeadline{120000};
    Milliseconds maxLease{30000};    // the longest lease a client can hold
    Milliseconds cardPoll{300};      // how often the field is polled while someone subscribes
    Milliseconds reconnectMin{500};  // back-off after an encoder was lost
    Milliseconds reconnectMax{10000};
    int retries = 2;  // of each step of a run on a card
};

}  // namespace rfencd
