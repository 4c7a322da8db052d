// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/help.h"

#include <sstream>

#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/cli/options.h"

namespace rfcard {

namespace {

constexpr std::size_t kWidth = 96;
constexpr std::size_t kColumn = 26;  // where a list entry's text starts

constexpr const char* kIntro =
    "Works on contactless cards through an encoder library (corvex: serial encoder on a COM port; "
    "pendrel: USB encoder, its COM-port device and lock codes), calling only the library's "
    "exports.";

constexpr const char* kKeys =
    "keys: a command that works on blocks needs a key, from --key-file, --key-list, "
    "--keys-from-image or the environment variable RFCARD_KEY (12 hex digits, used for every "
    "sector), or the factory key with --transport-key. There is no built-in key and no "
    "command-line key option (command lines are visible to other users). Keys are never printed: "
    "views and JSON show trailers' keys as * unless --show-keys; reports name a key by where it "
    "came from.";

constexpr const char* kRetries =
    "A failed step is retried (--retries) from card detection; every write is read back and "
    "compared. When all attempts fail, the exit code tells what they showed: 6 when answers were "
    "missing or garbled, 5 when the card refused every time, 4 when the key was refused every "
    "time.";

constexpr const char* kRealEncoder =
    "With a real encoder run the same commands without --emulate, naming the port:\n"
    "  rfcard --lib corvex --port 3 card        (COM3; see `rfcard ports`)\n"
    "  rfcard --lib pendrel card                (USB encoder)\n";

// "  TITLE   text...": the text from kColumn on, or on the next line when the title is too long.
std::string Entry(const std::string& title, std::string_view text) {
    std::string out = "  " + title;
    if (out.size() + 2 > kColumn) {
        out += "\n" + std::string(kColumn, ' ');
    } else {
        out += std::string(kColumn - out.size(), ' ');
    }
    const std::string body = Wrap(text, kColumn, kWidth);
    return out + body.substr(kColumn);
}

std::string OptionEntries(const std::vector<std::string_view>& names) {
    std::string out;
    for (const std::string_view name : names) {
        if (const OptionRow* option = FindOption(name)) {
            out += Entry(OptionTitle(name), option->help);
        }
    }
    return out;
}

}  // namespace

std::string Wrap(std::string_view text, std::size_t indent, std::size_t width) {
    std::string out;
    std::string line;
    const std::string margin(indent, ' ');
    const auto flush = [&] {
        if (!line.empty()) {
            out += margin + line + "\n";
            line.clear();
        }
    };
    std::istringstream lines{std::string(text)};
    std::string source;
    while (std::getline(lines, source)) {
        if (source.empty() || source.front() == ' ') {
            flush();
            out += source.empty() ? "\n" : margin + source + "\n";
            continue;
        }
        std::istringstream words(source);
        std::string word;
        while (words >> word) {
            if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
                flush();
            }
            line += (line.empty() ? "" : " ") + word;
        }
    }
    flush();
    return out;
}

std::string Synopsis(const CommandRow& command) {
    std::string text(command.name);
    for (std::size_t i = 0; i < command.forms.size(); ++i) {
        text += (i == 0 ? " " : " | ") + std::string(command.forms[i]);
    }
    return text;
}

std::string OptionTitle(std::string_view name) {
    const OptionRow* option = FindOption(name);
    if (option == nullptr) {
        return std::string(name);
    }
    std::string title = option->alias.empty() ? "" : std::string(option->alias) + ", ";
    title += option->name;
    if (!option->value.empty()) {
        title += (option->form == ValueForm::kAttached ? "" : " ") + std::string(option->value);
    }
    return title;
}

std::string ToolHelp(const std::vector<CommandRow>& commands) {
    std::string out = "usage: rfcard [OPTIONS] COMMAND [ARGUMENTS]\n\n";
    out += Wrap(kIntro, 0, kWidth) + "\ncommands:\n";
    for (const CommandRow& command : commands) {
        out += Entry(Synopsis(command), command.summary);
    }
    out += "\noptions:\n";
    for (const OptionRow& option : OptionTable()) {
        out += Entry(OptionTitle(option.name), option.help);
    }
    out += Entry(std::string(kEndOfOptions), kEndOfOptionsHelp);
    out +=
        "\nEach command takes the options `rfcard help COMMAND` lists, and --json, --help and "
        "--version;\nany other is a usage error.\n\n";
    out += Wrap(kKeys, 0, kWidth) + "\n" + Wrap(kRetries, 0, kWidth) + "\nexit codes:\n";
    for (const ExitCodeText& exit : ExitCodeTable()) {
        out += "  " + std::to_string(exit.code) + "  " + exit.text + "\n";
    }
    return out + "\n" + kRealEncoder;
}

std::string CommandHelp(const CommandRow& command) {
    std::string out;
    const std::string lead = "usage: rfcard [OPTIONS] ";
    if (command.forms.empty()) {
        out += lead + std::string(command.name) + "\n";
    }
    for (std::size_t i = 0; i < command.forms.size(); ++i) {
        out += (i == 0 ? lead : std::string(lead.size() - 6, ' ') + "rfcard ") +
               std::string(command.name) + " " + std::string(command.forms[i]) + "\n";
    }
    out += "\n" + Wrap(command.description, 0, kWidth);
    out += "\noptions:\n" + OptionEntries(command.options);
    out += OptionEntries({"--json", "--help"});
    if (!command.examples.empty()) {
        out += "\nexamples:\n";
        for (const std::string_view example : command.examples) {
            out += "  " + std::string(example) + "\n";
        }
    }
    return out;
}

}  // namespace rfcard
