// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/command_line.h"

#include <algorithm>
#include <utility>

#include "tools/rfcard/cli/argument_values.h"
#include "tools/rfcard/cli/options.h"

namespace rfcard {

namespace {

std::string SeeHelp(const CommandRow* command) {
    return command == nullptr ? " (see rfcard --help)"
                              : " (see rfcard " + std::string(command->name) + " --help)";
}

// A word after a bare --trace that the line could not use: it was meant as the trace file.
std::string TraceHint(const std::optional<std::string>& wordAfterTrace) {
    return wordAfterTrace ? "; a trace file is named as --trace=" + *wordAfterTrace : "";
}

}  // namespace

bool CommandRow::Takes(std::string_view option) const {
    return IsGlobalOption(option) ||
           std::find(options.begin(), options.end(), option) != options.end();
}

const CommandRow* FindCommand(const std::vector<CommandRow>& commands, std::string_view name) {
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [&](const CommandRow& c) { return c.name == name; });
    return it == commands.end() ? nullptr : &*it;
}

ParseOutcome ParseCommandLine(const std::vector<std::string>& args,
                              const std::vector<CommandRow>& commands) {
    CommandLine line;
    ParseOutcome outcome;
    std::vector<std::string> positional;
    std::vector<std::string> given;  // the options on the line, by their names
    std::optional<std::string> wordAfterTrace;
    // Seen first, so that any error can be given as JSON when --json is on the line.
    for (const std::string& arg : args) {
        if (arg == kEndOfOptions) {
            break;
        }
        outcome.json = outcome.json || arg == "--json";
    }
    const auto fail = [&](std::string error) {
        outcome.line.reset();
        outcome.error = std::move(error);
        outcome.command = line.command;
        return outcome;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == kEndOfOptions) {
            optionsEnded = true;  // everything after it is an argument, even "-x"
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::string name = arg;
            std::optional<std::string> value;
            if (const auto equals = arg.find('='); equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
            }
            const OptionRow* option = FindOption(name);
            if (option == nullptr) {
                return fail("unknown option " + Quoted(name) + SeeHelp(line.command));
            }
            if (option->form == ValueForm::kNone && value) {
                return fail(name + " takes no value");
            }
            if (option->form == ValueForm::kRequired && !value) {
                if (i + 1 >= args.size()) {
                    return fail(name + " needs a value");
                }
                value = args[++i];
            }
            if (option->form == ValueForm::kAttached && value && value->empty()) {
                return fail(name + "= needs a file name (or " + name + " alone for stderr)");
            }
            if (option->form == ValueForm::kAttached && !value && i + 1 < args.size() &&
                args[i + 1].rfind('-', 0) != 0) {
                wordAfterTrace = args[i + 1];
            }
            if (auto error = option->apply(&line, value.value_or(""))) {
                return fail(*error);
            }
            given.emplace_back(option->name);
            continue;
        }
        if (line.command == nullptr && positional.empty()) {
            line.command = FindCommand(commands, arg);
            if (line.command == nullptr) {
                return fail("unknown command " + Quoted(arg) + " (see rfcard --help)" +
                            TraceHint(wordAfterTrace == arg ? wordAfterTrace : std::nullopt));
            }
            continue;
        }
        positional.push_back(arg);
    }
    if (line.version) {
        return {line, "", outcome.json, line.command};
    }
    if (line.help) {
        // Help wins over anything else wrong with the line.
        line.helpTopic =
            line.command != nullptr && line.command->name != "help" ? line.command : nullptr;
        if (line.command != nullptr && line.command->name == "help" && !positional.empty()) {
            line.helpTopic = FindCommand(commands, positional.front());
        }
        line.command = FindCommand(commands, "help");
        outcome.line = line;
        outcome.command = line.command;
        return outcome;
    }
    if (line.command == nullptr) {
        return fail("no command given (see rfcard --help)");
    }
    for (const std::string& option : given) {
        if (!line.command->Takes(option)) {
            return fail(std::string(line.command->name) + " does not take " + option +
                        SeeHelp(line.command));
        }
    }
    line.needs = line.command->needs;
    if (line.command->arguments != nullptr) {
        if (auto error = line.command->arguments(positional, &line)) {
            const bool traceWord = wordAfterTrace && std::find(positional.begin(), positional.end(),
                                                               *wordAfterTrace) != positional.end();
            return fail(*error + TraceHint(traceWord ? wordAfterTrace : std::nullopt));
        }
    } else if (auto error = WrongCount(line.command->name, positional.size(), 0, 0)) {
        const bool traceWord = wordAfterTrace && positional.front() == *wordAfterTrace;
        return fail(*error + TraceHint(traceWord ? wordAfterTrace : std::nullopt));
    }
    outcome.line = line;
    outcome.command = line.command;
    return outcome;
}

}  // namespace rfcard
