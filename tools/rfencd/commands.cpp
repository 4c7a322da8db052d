// SPDX-License-Identifier: MIT
#include "tools/rfencd/commands.h"

#include <array>
#include <cstdio>

#include "tools/rfencd/config.h"
#include "tools/rfencd/config_edit.h"
#include "tools/rfencd/server/token.h"
#include "tools/rfencd/service/version.h"
#include "tools/rfencd/service_mode.h"

namespace rfencd {

namespace {

void Say(const std::string& text) {
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

void Complain(const std::string& text) {
    std::fprintf(stderr, "rfencd: %s\n", text.c_str());
}

// The configuration file the command works on: --config, else the first that exists.
std::string ConfigFile(const Invocation& invocation, bool* mustExist) {
    if (invocation.configFile) {
        *mustExist = true;
        return *invocation.configFile;
    }
    bool exists = false;
    std::string file = DefaultConfigFile(&exists);
    *mustExist = false;
    return file;
}

int ChangeOrigin(const Invocation& invocation, bool allow) {
    bool mustExist = false;
    const std::string file = ConfigFile(invocation, &mustExist);
    std::string message;
    std::string error;
    if (!ChangeAllowedOrigin(file, invocation.origin, allow, &message, &error)) {
        Complain(error);
        return error.starts_with("'") ? kExitUsage : kExitFailed;
    }
    Say(message);
    Say("a running service takes it when it starts again (systemctl restart rfencd)");
    return kExitDone;
}

int Allow(const Invocation& invocation) {
    return ChangeOrigin(invocation, true);
}

int Deny(const Invocation& invocation) {
    return ChangeOrigin(invocation, false);
}

// Prints the token for the administrator, who gives it to the front-desk application.
int Token(const Invocation& invocation) {
    bool mustExist = false;
    const std::string file = ConfigFile(invocation, &mustExist);
    std::string error;
    const auto config = ReadConfig(file, mustExist, &error);
    if (!config) {
        Complain(error);
        return kExitUsage;
    }
    const std::string& tokenFile = config->server.tokenFile;
    if (invocation.newToken) {
        const auto token = WriteNewToken(tokenFile, &error);
        if (!token) {
            Complain(error);
            return kExitFailed;
        }
        Say(*token);
        Complain("a new token is in " + tokenFile +
                 ": restart the service, and give the new token to every front-desk application");
        return kExitDone;
    }
    const TokenFile read = ReadTokenFile(tokenFile);
    if (read.status != TokenFileStatus::kRead) {
        Complain(read.error + (read.status == TokenFileStatus::kMissing
                                   ? " (the service makes one when it first starts, or: "
                                     "rfencd token --new)"
                                   : ""));
        return kExitFailed;
    }
    Say(read.token);
    return kExitDone;
}

int Run(const Invocation& invocation) {
    return RunService(invocation);
}

constexpr std::array kCommands{
    CommandRow{"run", "serve the configured encoders (with --emulate: the built-in emulators)",
               nullptr, false, Run},
    CommandRow{"allow", "let pages from ORIGIN use the service (edits the configuration file)",
               "ORIGIN", false, Allow},
    CommandRow{"deny", "take ORIGIN off the allow-list (edits the configuration file)", "ORIGIN",
               false, Deny},
    CommandRow{"token",
               "print the token clients present (--new: make a new one, which replaces it)",
               nullptr, true, Token},
    CommandRow{"service",
               "the Windows service: install it (with --config FILE: that configuration), "
               "remove it, or run as it (what the service control manager starts)",
               "ACTION", false, ServiceCommand, kServiceActions, kHasServiceMode},
};

}  // namespace

std::span<const CommandRow> Commands() {
    return kCommands;
}

std::string ProgramVersion() {
    return ServiceVersion();
}

}  // namespace rfencd
