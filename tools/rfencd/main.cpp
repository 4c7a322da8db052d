// SPDX-License-Identifier: MIT
// rfencd: the local encoder service for browser-based front desks. The command line is made
// from the command table (commands.cpp) with CLI11.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/rfencd/commands.h"
#include "tools/rfencd/program_paths.h"

int main(int argc, char** argv) {
    rfencd::PrepareProcess();
    using rfencd::Invocation;
    Invocation invocation;
    CLI::App app{
        "rfencd: the local encoder service. It owns the card encoders of this PC and offers them "
        "to browser pages and local scripts on 127.0.0.1 and ::1 (JSON-RPC over a WebSocket at "
        "/v1/ws, POST /v1/rpc), to pages whose origin the administrator allows and who present "
        "the token.",
        "rfencd"};
    app.set_version_flag("--version", "rfencd " + rfencd::ProgramVersion());
    app.add_option("--config", invocation.configFile,
                   "the configuration file (default: " + rfencd::ConfigSearchText() + ")")
        ->type_name("FILE");
    app.add_option("--port", invocation.port, "the loopback port (default 7519; 0: any free one)")
        ->type_name("N");
    app.add_flag("--emulate", invocation.emulate,
                 "serve the built-in emulators (a serial encoder on COM1, a USB encoder) instead "
                 "of the configured encoders; alone, it runs the service");
    app.require_subcommand(0, 1);
    app.fallthrough();
    const rfencd::CommandRow* chosen = nullptr;
    for (const rfencd::CommandRow& row : rfencd::Commands()) {
        CLI::App* command = app.add_subcommand(row.name, row.summary);
        if (row.argument != nullptr && row.actions.empty()) {
            command->add_option(row.argument, invocation.origin, "as the browser sends it")
                ->required();
        } else if (row.argument != nullptr) {
            const std::vector<std::string> actions(row.actions.begin(), row.actions.end());
            std::string words;
            for (const std::string& action : actions) {
                words += (words.empty() ? "" : ", ") + action;
            }
            command->add_option(row.argument, invocation.action, words)
                ->required()
                ->check(CLI::IsMember(actions));
        }
        if (!row.listed) {
            command->group("");  // not in help; the command itself says why it is not here
        }
        if (row.takesNew) {
            command->add_flag("--new", invocation.newToken, "make a new token first");
        }
        command->callback([&chosen, &row] { chosen = &row; });
    }
    app.footer(
        "Exit codes: 0 done, 1 a wrong command line or configuration, 2 the service could not "
        "start or a file could not be written.\nSetting it up: docs/service-setup.md; the "
        "methods: docs/service.md.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? rfencd::kExitDone : rfencd::kExitUsage;
    }
    if (chosen == nullptr) {
        if (!invocation.emulate) {
            std::fprintf(stderr,
                         "rfencd: say what to do: rfencd run, rfencd --emulate, rfencd allow "
                         "ORIGIN, rfencd deny ORIGIN, rfencd token (rfencd --help)\n");
            return rfencd::kExitUsage;
        }
        return rfencd::RunService(invocation);
    }
    return chosen->run(invocation);
}
