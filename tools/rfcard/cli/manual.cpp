// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/manual.h"

#include <cctype>
#include <sstream>

#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/cli/help.h"
#include "tools/rfcard/cli/options.h"

namespace rfcard {

namespace {

void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

bool IsPlaceholder(std::string_view word) {
    bool letter = false;
    for (const char c : word) {
        if (std::islower(static_cast<unsigned char>(c)) != 0) {
            return false;
        }
        letter = letter || std::isupper(static_cast<unsigned char>(c)) != 0;
    }
    return letter;
}

// An argument form in roff: option names and literal words bold, placeholders italic.
std::string RoffForm(std::string_view form) {
    std::string out;
    std::size_t i = 0;
    while (i < form.size()) {
        const auto isWord = [&](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
        };
        if (!isWord(form[i])) {
            out += RoffText(form.substr(i, 1));
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < form.size() && isWord(form[end])) {
            ++end;
        }
        const std::string_view word = form.substr(i, end - i);
        out += (IsPlaceholder(word) ? "\\fI" : "\\fB") + RoffText(word) + "\\fR";
        i = end;
    }
    return out;
}

// A description in roff: paragraphs (blank lines) as indented paragraphs; lines that start with
// a space keep their line break and indentation.
std::string RoffParagraphs(std::string_view text) {
    std::string out;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        out += line.empty() ? ".IP\n" : RoffText(line) + "\n";
    }
    return out;
}

std::string OptionList(const std::vector<std::string_view>& names) {
    std::string out;
    for (const std::string_view name : names) {
        out += (out.empty() ? "" : ", ") + std::string("\\fB") + RoffText(name) + "\\fR";
    }
    return out;
}

std::string CommandsSection(const std::vector<CommandRow>& commands) {
    std::string out;
    for (const CommandRow& command : commands) {
        const std::string name = "\\fB" + RoffText(command.name) + "\\fR";
        out +=
            ".TP\n" + name + (command.forms.empty() ? "" : " " + RoffForm(command.forms[0])) + "\n";
        for (std::size_t i = 1; i < command.forms.size(); ++i) {
            out += ".TQ\n" + name + " " + RoffForm(command.forms[i]) + "\n";
        }
        out += RoffParagraphs(command.description);
        out += ".IP\nOptions: " +
               (command.options.empty() ? std::string("none but")
                                        : OptionList(command.options) + ", and") +
               " " + OptionList({"--json", "--help"}) + ".\n";
    }
    return out;
}

std::string OptionsSection() {
    std::string out;
    for (const OptionRow& option : OptionTable()) {
        out += ".TP\n";
        if (!option.alias.empty()) {
            out += "\\fB" + RoffText(option.alias) + "\\fR, ";
        }
        out += "\\fB" + RoffText(option.name) + "\\fR";
        if (!option.value.empty()) {
            out += (option.form == ValueForm::kAttached ? "" : " ") + std::string("\\fI") +
                   RoffText(option.value) + "\\fR";
        }
        out += "\n" + RoffText(option.help) + "\n";
    }
    return out + ".TP\n\\fB" + RoffText(kEndOfOptions) + "\\fR\n" + RoffText(kEndOfOptionsHelp) +
           "\n";
}

std::string ExitStatusSection() {
    std::string out;
    for (const ExitCodeText& exit : ExitCodeTable()) {
        out += ".TP\n" + std::to_string(exit.code) + "\n" + RoffText(exit.text) + "\n";
    }
    return out;
}

std::string ExamplesSection(const std::vector<CommandRow>& commands) {
    std::string out = ".nf\n";
    for (const CommandRow& command : commands) {
        for (const std::string_view example : command.examples) {
            out += RoffText(example) + "\n";
        }
    }
    return out + ".fi\n";
}

}  // namespace

std::string RoffText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

std::string RenderManual(std::string_view templateText, const std::vector<CommandRow>& commands,
                         std::string_view version) {
    std::string text(templateText);
    ReplaceAll(text, "@COMMANDS@\n", CommandsSection(commands));
    ReplaceAll(text, "@OPTIONS@\n", OptionsSection());
    ReplaceAll(text, "@EXIT_STATUS@\n", ExitStatusSection());
    ReplaceAll(text, "@EXAMPLES@\n", ExamplesSection(commands));
    ReplaceAll(text, "@VERSION@", std::string(version));
    return text;
}

}  // namespace rfcard
