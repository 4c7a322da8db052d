// SPDX-License-Identifier: MIT
// Where results go: text lines on stdout and errors on stderr, or with --json one JSON object on
// stdout that carries the command, "ok", "exit_code", the command's fields and, on failure, an
// "error" object with the message (and the export and its result where a library call failed).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/cardkit/library/card_library.h"
#include "tools/rfcard/cli/command_line.h"
#include "tools/rfcard/cli/json.h"

namespace rfcard {

class Output {
  public:
    Output(bool json, std::ostream& out, std::ostream& err, std::string command);

    bool Json() const { return json_; }
    // A result line (text mode only).
    void Line(const std::string& text);
    // A note on stderr (text mode only): warnings and hints that are no result.
    void Note(const std::string& text);
    // Something the run did on the way (a retry, a recovery, a key filled in): a note on stderr
    // in text mode, an entry of the "notes" array in JSON.
    void Report(const std::string& text);
    // Result lines go to stderr from now on (stdout carries data, as with `dump -`).
    void LinesToStderr() { linesToErr_ = true; }
    // Each line is handed on as it is made, for commands that run on while a reader waits for
    // their lines (watch, a batch).
    void StreamLines() { stream_ = true; }
    // One JSON object on a line of its own, at once (JSON mode only): an event of a command that
    // runs until stopped; the command's own object still follows at the end.
    void JsonLine(const JsonObject& object);
    // Fields of the JSON result (ignored in text mode).
    JsonObject& Fields() { return fields_; }

    // Records a failure and returns its exit code.
    int Fail(int exitCode, const std::string& message);
    // Records a failed library call, with its export, result code and message.
    int FailCall(LibraryKind library, const Outcome& outcome);
    // Records a failure the tool judged (e.g. after retries) from the library call `last`.
    int FailStep(int exitCode, const std::string& message, const Outcome& last);

    // Prints the JSON object (JSON mode) and returns the exit code to end with.
    int Finish(int exitCode);

  private:
    bool json_;
    std::ostream& out_;
    std::ostream& err_;
    std::string command_;
    JsonObject fields_;
    std::optional<JsonObject> error_;
    std::vector<std::string> notes_;
    bool linesToErr_ = false;
    bool stream_ = false;
};

// A command line that did not parse: the message on stderr, or with --json as a JSON object on
// stdout (command, ok false, exit code 1, error).
void ReportUsageError(const ParseOutcome& parsed, std::ostream& out, std::ostream& err);

}  // namespace rfcard
