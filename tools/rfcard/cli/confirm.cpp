// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/confirm.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <ostream>

namespace rfcard {

namespace {

constexpr std::size_t kMaxAnswer = 64;

// One line from the terminal (without its end), or nothing when the input ended first.
std::optional<std::string> ReadAnswer(int input) {
    std::string answer;
    while (true) {
        char c = 0;
        const ssize_t n = ::read(input, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        if (c == '\n') {
            return answer;
        }
        if (answer.size() < kMaxAnswer) {
            answer.push_back(c);
        }
    }
}

}  // namespace

Consent AskConsent(const std::string& question, bool yes, int input, std::ostream& prompt) {
    if (yes) {
        return Consent::kGiven;
    }
    if (::isatty(input) != 1) {
        return Consent::kCannotAsk;
    }
    prompt << "rfcard: " << question << " [y/N] " << std::flush;
    auto answer = ReadAnswer(input);
    if (!answer) {
        prompt << "\n";
        return Consent::kDeclined;
    }
    std::string word;
    for (const char c : *answer) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return word == "y" || word == "yes" ? Consent::kGiven : Consent::kDeclined;
}

}  // namespace rfcard
