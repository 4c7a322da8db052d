// SPDX-License-Identifier: MIT
// The bash completion script, from the command and option tables.
#include <set>

#include "tools/rfcard/cli/manual.h"
#include "tools/rfcard/cli/options.h"

namespace rfcard {

namespace {

std::string Joined(const std::vector<std::string>& words, const char* separator = " ") {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : separator) + word;
    }
    return out;
}

// The words of `text` between any of the `separators`.
std::vector<std::string> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (separators.find(c) != std::string_view::npos) {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

// Argument names that stand for a file (convert IN OUT).
bool NamesAFile(const std::string& word) {
    return word == "FILE" || word == "IN" || word == "OUT";
}

// What argument `index` of a command completes to: "FILE", "COMMAND", or literal words.
std::string ArgumentWords(const CommandRow& command, std::size_t index) {
    std::set<std::string> words;
    for (const std::string_view form : command.forms) {
        const std::vector<std::string> tokens = Split(form, " ");
        if (index < tokens.size() && tokens[index].rfind("--", 0) != 0) {
            for (const std::string& word : Split(tokens[index], " |[]")) {
                const bool literal =
                    word.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
                if (literal || word == "COMMAND") {
                    words.insert(word);
                } else if (NamesAFile(word)) {
                    words.insert("FILE");
                }
            }
        }
    }
    return Joined(std::vector<std::string>(words.begin(), words.end()));
}

}  // namespace

std::string RenderCompletion(const std::vector<CommandRow>& commands) {
    std::vector<std::string> names;
    for (const CommandRow& command : commands) {
        names.emplace_back(command.name);
    }
    std::vector<std::string> valued;
    std::string valueCases;
    std::vector<std::string> all;
    for (const OptionRow& option : OptionTable()) {
        all.emplace_back(option.name);
        if (option.form == ValueForm::kRequired) {
            valued.emplace_back(option.name);
            valueCases += "        " + std::string(option.name) + ") _rfcard_words \"" +
                          std::string(option.completion) + "\"; return ;;\n";
        }
    }
    std::string out =
        "# SPDX-License-Identifier: MIT\n"
        "# bash completion for rfcard, made from its command table (do not edit).\n"
        "\n"
        "# Completes the current word from WORDS; FILE in them stands for file names.\n"
        "_rfcard_words() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} word list=() files=0\n"
        "    for word in $1; do\n"
        "        if [ \"$word\" = FILE ]; then files=1; else list+=(\"$word\"); fi\n"
        "    done\n"
        "    COMPREPLY=($(compgen -W \"${list[*]}\" -- \"$cur\"))\n"
        "    if [ \"$files\" = 1 ]; then\n"
        "        local IFS=$'\\n'\n"
        "        COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
        "    fi\n"
        "}\n"
        "\n"
        "_rfcard() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
        "    local commands=\"" +
        Joined(names) +
        "\"\n"
        "    local command=\"\" arguments=0 ended=0 i\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        local word=${COMP_WORDS[i]}\n"
        "        if [ \"$ended\" = 0 ]; then\n"
        "            case $word in\n"
        "                --) ended=1; continue ;;\n"
        "                " +
        Joined(valued, "|") +
        ") ((i++)); continue ;;\n"
        "                -*) continue ;;\n"
        "            esac\n"
        "        fi\n"
        "        if [ -z \"$command\" ]; then command=$word; else ((arguments++)); fi\n"
        "    done\n"
        "    case $prev in\n" +
        valueCases +
        "    esac\n"
        "    if [[ $cur == --trace=* ]]; then\n"
        "        local IFS=$'\\n'\n"
        "        COMPREPLY=($(compgen -P --trace= -f -- \"${cur#--trace=}\"))\n"
        "        return\n"
        "    fi\n"
        "    if [[ $cur == -* ]]; then\n"
        "        local options\n"
        "        case $command in\n";
    for (const CommandRow& command : commands) {
        std::vector<std::string> taken(command.options.begin(), command.options.end());
        taken.insert(taken.end(), {"--json", "--help", "--version"});
        out +=
            "            " + std::string(command.name) + ") options=\"" + Joined(taken) + "\" ;;\n";
    }
    out += "            *) options=\"" + Joined(all) +
           "\" ;;\n"
           "        esac\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    if [ -z \"$command\" ]; then\n"
           "        COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    local words=\"\"\n"
           "    case $command:$arguments in\n";
    for (const CommandRow& command : commands) {
        for (std::size_t index = 0; index < 3; ++index) {
            std::string words = ArgumentWords(command, index);
            if (words.empty()) {
                continue;
            }
            const auto at = words.find("COMMAND");
            if (at != std::string::npos) {
                words.replace(at, 7, Joined(names));
            }
            out += "        " + std::string(command.name) + ":" + std::to_string(index) +
                   ") words=\"" + words + "\" ;;\n";
        }
    }
    out +=
        "    esac\n"
        "    _rfcard_words \"$words\"\n"
        "}\n"
        "complete -F _rfcard rfcard\n";
    return out;
}

}  // namespace rfcard
