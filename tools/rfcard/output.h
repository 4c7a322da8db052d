// Where results go: text lines on stdout and errors on stderr, or with --json one JSON object on
// stdout that carries the command, "ok", "exit_code", the command's fields and, on failure, an
// "error" object with the message (and the export and its result where a library call failed).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "tools/rfcard/card_library.h"
#include "tools/rfcard/json.h"

namespace rfcard {

class Output {
  public:
    Output(bool json, std::ostream& out, std::ostream& err, std::string command);

    bool Json() const { return json_; }
    // A result line (text mode only).
    void Line(const std::string& text);
    // A note on stderr (text mode only): warnings and hints that are no result.
    void Note(const std::string& text);
    // Fields of the JSON result (ignored in text mode).
    JsonObject& Fields() { return fields_; }

    // Records a failure and returns its exit code.
    int Fail(int exitCode, const std::string& message);
    // Records a failed library call, with its export, result code and message.
    int FailCall(LibraryKind library, const Outcome& outcome);

    // Prints the JSON object (JSON mode) and returns the exit code to end with.
    int Finish(int exitCode);

  private:
    bool json_;
    std::ostream& out_;
    std::ostream& err_;
    std::string command_;
    JsonObject fields_;
    std::optional<JsonObject> error_;
};

}  // namespace rfcard
