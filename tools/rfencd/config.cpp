// SPDX-License-Identifier: MIT
#include "tools/rfencd/config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "tools/rfencd/program_paths.h"
#include "tools/rfencd/server/os_files.h"
#include "tools/rfencd/server/server.h"

namespace rfencd {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kConfigLimit = 1024 * 1024;

// Reading one part of the file: each member is taken by a named reader, and any other is an
// error naming it.
class Reader {
  public:
    Reader(const Json& object, std::string where, std::string folder)
        : object_(object), where_(std::move(where)), folder_(std::move(folder)) {}

    std::string Where(const std::string& name) const { return where_ + "." + name; }

    template <typename Read>
    bool Take(const std::string& name, Read read) {
        taken_.push_back(name);
        const auto found = object_.find(name);
        if (found == object_.end() || found->is_null()) {
            return true;
        }
        return read(*found, Where(name));
    }

    // The members this part may not hold.
    std::optional<std::string> Unknown() const {
        for (const auto& [name, value] : object_.items()) {
            if (std::find(taken_.begin(), taken_.end(), name) == taken_.end()) {
                std::string known;
                for (const std::string& taken : taken_) {
                    known += (known.empty() ? "" : ", ") + taken;
                }
                return Where(name) + ": no such setting (" + where_ + " takes " + known + ")";
            }
        }
        return std::nullopt;
    }

    std::string Path(const std::string& text) const {
        const fs::path path(text);
        return path.is_absolute() || folder_.empty() ? text : (fs::path(folder_) / path).string();
    }

  private:
    const Json& object_;
    const std::string where_;
    const std::string folder_;
    std::vector<std::string> taken_;
};

template <typename Number>
auto NumberInto(Number* target, std::string* error, long long lowest, long long highest) {
    return [=](const Json& value, const std::string& where) {
        if (!value.is_number_integer() || value.get<long long>() < lowest ||
            value.get<long long>() > highest) {
            *error = where + ": a whole number from " + std::to_string(lowest) + " to " +
                     std::to_string(highest);
            return false;
        }
        *target = static_cast<Number>(value.get<long long>());
        return true;
    };
}

auto TimeInto(Milliseconds* target, std::string* error) {
    return [=](const Json& value, const std::string& where) {
        if (!value.is_number_integer() || value.get<long long>() < 1 ||
            value.get<long long>() > 24LL * 3600 * 1000) {
            *error = where + ": milliseconds, a whole number from 1 to 86400000";
            return false;
        }
        *target = Milliseconds(value.get<long long>());
        return true;
    };
}

auto BoolInto(bool* target, std::string* error) {
    return [=](const Json& value, const std::string& where) {
        if (!value.is_boolean()) {
            *error = where + ": true or false";
            return false;
        }
        *target = value.get<bool>();
        return true;
    };
}

auto TextInto(std::string* target, std::string* error) {
    return [=](const Json& value, const std::string& where) {
        if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
            *error = where + ": a string";
            return false;
        }
        *target = value.get<std::string>();
        return true;
    };
}

auto PathInto(std::optional<std::string>* target, const Reader& reader, std::string* error) {
    return [target, &reader, error](const Json& value, const std::string& where) {
        std::string text;
        if (!TextInto(&text, error)(value, where)) {
            return false;
        }
        *target = reader.Path(text);
        return true;
    };
}

auto TextListInto(std::vector<std::string>* target, std::string* error) {
    return [=](const Json& value, const std::string& where) {
        if (!value.is_array() || !std::all_of(value.begin(), value.end(),
                                              [](const Json& item) { return item.is_string(); })) {
            *error = where + ": a list of strings";
            return false;
        }
        target->clear();
        for (const Json& item : value) {
            target->push_back(item.get<std::string>());
        }
        return true;
    };
}

bool ReadServer(const Json& part, const std::string& folder, ServerSettings* server,
                std::string* error) {
    Reader reader(part, "server", folder);
    std::optional<std::string> tokenFile;
    const bool read =
        reader.Take("listen", TextListInto(&server->listen, error)) &&
        reader.Take("port", NumberInto(&server->port, error, 0, 65535)) &&
        reader.Take("allowedOrigins", TextListInto(&server->allowedOrigins, error)) &&
        reader.Take("tokenFile", PathInto(&tokenFile, reader, error)) &&
        reader.Take("maxMessageBytes",
                    NumberInto(&server->maxMessageBytes, error, 1024, 16 * 1024 * 1024)) &&
        reader.Take("maxConnections", NumberInto(&server->maxConnections, error, 1, 10000)) &&
        reader.Take("handshakeTimeoutMs", TimeInto(&server->handshakeTimeout, error)) &&
        reader.Take("helloTimeoutMs", TimeInto(&server->helloTimeout, error)) &&
        reader.Take("idleTimeoutMs", TimeInto(&server->idleTimeout, error)) &&
        reader.Take("requestTimeoutMs", TimeInto(&server->requestTimeout, error)) &&
        reader.Take("pageDir", PathInto(&server->pageDir, reader, error));
    if (!read) {
        return false;
    }
    if (tokenFile) {
        server->tokenFile = *tokenFile;
    }
    for (const std::string& address : server->listen) {
        if (std::string problem = ListenAddressProblem(address); !problem.empty()) {
            *error = "server.listen: " + problem;
            return false;
        }
    }
    for (std::string& origin : server->allowedOrigins) {
        std::string why;
        auto canonical = CanonicalOrigin(origin, &why);
        if (!canonical) {
            *error = "server.allowedOrigins: '" + origin + "': " + why;
            return false;
        }
        origin = std::move(*canonical);
    }
    if (auto unknown = reader.Unknown()) {
        *error = *unknown;
        return false;
    }
    return true;
}

bool ReadEncoder(const Json& item, const std::string& where, const std::string& folder,
                 EncoderSettings* encoder, std::string* error) {
    if (!item.is_object()) {
        *error = where + ": an object ({\"name\": ..., \"library\": ..., \"port\": ...})";
        return false;
    }
    Reader reader(item, where, folder);
    const bool read =
        reader.Take("name", TextInto(&encoder->name, error)) &&
        reader.Take("library", TextInto(&encoder->library, error)) &&
        reader.Take("port", NumberInto(&encoder->port, error, 1, 255)) &&
        reader.Take("emulate", BoolInto(&encoder->emulate, error)) &&
        reader.Take("emulatorCard", PathInto(&encoder->emulatorCard, reader, error)) &&
        reader.Take("emulatorFaults", [&](const Json& value, const std::string& at) {
            std::string faults;
            if (!TextInto(&faults, error)(value, at)) {
                return false;
            }
            encoder->emulatorFaults = faults;
            return true;
        });
    if (!read) {
        return false;
    }
    if (encoder->name.empty()) {
        *error = where + ".name: every encoder has a name, which requests use";
        return false;
    }
    if (auto unknown = reader.Unknown()) {
        *error = *unknown;
        return false;
    }
    return true;
}

bool ReadService(const Json& part, const std::string& folder, ServiceSettings* service,
                 std::string* error) {
    Reader reader(part, "service", folder);
    const bool read =
        reader.Take("encoders",
                    [&](const Json& value, const std::string& where) {
                        if (!value.is_array()) {
                            *error = where + ": a list of encoders";
                            return false;
                        }
                        service->encoders.clear();
                        for (std::size_t i = 0; i < value.size(); ++i) {
                            EncoderSettings encoder;
                            if (!ReadEncoder(value[i], where + "[" + std::to_string(i) + "]",
                                             folder, &encoder, error)) {
                                return false;
                            }
                            service->encoders.push_back(std::move(encoder));
                        }
                        return true;
                    }) &&
        reader.Take("keyFile", PathInto(&service->keyFile, reader, error)) &&
        reader.Take("allowInlineKeys", BoolInto(&service->allowInlineKeys, error)) &&
        reader.Take("templateDir", PathInto(&service->templateDir, reader, error)) &&
        reader.Take("queueLimit", NumberInto(&service->queueLimit, error, 1, 10000)) &&
        reader.Take("defaultDeadlineMs", TimeInto(&service->defaultDeadline, error)) &&
        reader.Take("maxDeadlineMs", TimeInto(&service->maxDeadline, error)) &&
        reader.Take("maxLeaseMs", TimeInto(&service->maxLease, error)) &&
        reader.Take("cardPollMs", TimeInto(&service->cardPoll, error)) &&
        reader.Take("reconnectMinMs", TimeInto(&service->reconnectMin, error)) &&
        reader.Take("reconnectMaxMs", TimeInto(&service->reconnectMax, error)) &&
        reader.Take("retries", NumberInto(&service->retries, error, 0, 20));
    if (!read) {
        return false;
    }
    if (auto unknown = reader.Unknown()) {
        *error = *unknown;
        return false;
    }
    return true;
}

bool ReadLog(const Json& part, LogLevel* level, std::string* error) {
    Reader reader(part, "log", "");
    static const std::map<std::string, LogLevel> kLevels{{"debug", LogLevel::kDebug},
                                                         {"info", LogLevel::kInfo},
                                                         {"warning", LogLevel::kWarning},
                                                         {"error", LogLevel::kError}};
    const bool read = reader.Take("level", [&](const Json& value, const std::string& where) {
        const auto found =
            value.is_string() ? kLevels.find(value.get<std::string>()) : kLevels.end();
        if (found == kLevels.end()) {
            *error = where + ": debug, info, warning or error";
            return false;
        }
        *level = found->second;
        return true;
    });
    if (!read) {
        return false;
    }
    if (auto unknown = reader.Unknown()) {
        *error = *unknown;
        return false;
    }
    return true;
}

bool Part(const Json& root, const char* name, Json* part, std::string* error) {
    const auto found = root.find(name);
    if (found == root.end() || found->is_null()) {
        *part = Json::object();
        return true;
    }
    if (!found->is_object()) {
        *error = std::string(name) + ": an object";
        return false;
    }
    *part = *found;
    return true;
}

bool Hostname(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        const std::string_view inside = host.substr(1, host.size() - 2);
        return std::all_of(inside.begin(), inside.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
        });
    }
    return !host.empty() && host.size() <= 253 && host.front() != '.' && host.front() != '-' &&
           std::all_of(host.begin(), host.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-';
           });
}

}  // namespace

std::optional<std::string> CanonicalOrigin(std::string_view text, std::string* why) {
    std::string origin(text);
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!origin.empty() && origin.back() == '/') {
        origin.pop_back();
    }
    const std::size_t schemeEnd = origin.find("://");
    const std::string scheme = schemeEnd == std::string::npos ? "" : origin.substr(0, schemeEnd);
    if (scheme != "http" && scheme != "https") {
        *why =
            "an origin is http://HOST[:PORT] or https://HOST[:PORT], exactly as the browser "
            "sends it";
        return std::nullopt;
    }
    std::string host = origin.substr(schemeEnd + 3);
    std::string port;
    const std::size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        port = host.substr(colon + 1);
        host.resize(colon);
        const bool digits =
            !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
            });
        if (!digits || std::stol(port) < 1 || std::stol(port) > 65535 || port.front() == '0') {
            *why = "the port must be a number from 1 to 65535";
            return std::nullopt;
        }
    }
    if (!Hostname(host)) {
        *why = "an origin names a host and nothing more: no path, no '*', no user";
        return std::nullopt;
    }
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) {
        port.clear();  // browsers leave the scheme's own port out
    }
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::optional<Config> ParseConfig(std::string_view text, const std::string& folder,
                                  std::string* error) {
    const Json root = Json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        *error = "not a JSON object";
        return std::nullopt;
    }
    Config config;
    Json server;
    Json service;
    Json log;
    for (const auto& [name, value] : root.items()) {
        if (name != "server" && name != "service" && name != "log") {
            *error = name + ": no such part (the file holds server, service and log)";
            return std::nullopt;
        }
    }
    if (!Part(root, "server", &server, error) || !Part(root, "service", &service, error) ||
        !Part(root, "log", &log, error) || !ReadServer(server, folder, &config.server, error) ||
        !ReadService(service, folder, &config.service, error) ||
        !ReadLog(log, &config.logLevel, error)) {
        return std::nullopt;
    }
    return config;
}

std::optional<Config> ReadConfig(const std::string& file, bool mustExist, std::string* error) {
    bool missing = false;
    std::string why;
    const auto text = ReadWholeFile(file, kConfigLimit, &missing, &why);
    if (!text && !(missing && !mustExist)) {
        *error = why;
        return std::nullopt;
    }
    // Absolute, so that the paths it gives (the token file's) are told in full.
    std::error_code ignored;
    const std::string folder = fs::absolute(fs::path(file), ignored).parent_path().string();
    auto config = ParseConfig(text ? *text : "{}", folder, &why);
    if (!config) {
        *error = file + ": " + why;
        return std::nullopt;
    }
    config->file = text ? file : "";
    if (config->server.tokenFile.empty()) {
        config->server.tokenFile = (fs::path(folder) / "token").string();
    }
    if (!config->server.pageDir) {
        config->server.pageDir = InstalledPageDir();
    }
    return config;
}

std::string DefaultConfigFile(bool* exists) {
    const std::string user = (UserConfigDir() / "rfencd.conf").string();
    std::error_code ignored;
    for (const std::string& candidate : {user, SystemConfigFile()}) {
        if (fs::exists(candidate, ignored)) {
            *exists = true;
            return candidate;
        }
    }
    *exists = false;
    return user;
}

}  // namespace rfencd
