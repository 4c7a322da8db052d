// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/output.h"

#include <ostream>

#include "tools/cardkit/library/result_messages.h"
#include "tools/rfcard/cli/exit_codes.h"

namespace rfcard {

Output::Output(bool json, std::ostream& out, std::ostream& err, std::string command)
    : json_(json), out_(out), err_(err), command_(std::move(command)) {}

void Output::Line(const std::string& text) {
    if (!json_) {
        std::ostream& to = linesToErr_ ? err_ : out_;
        to << text << "\n";
        if (stream_) {
            to.flush();
        }
    }
}

void Output::JsonLine(const JsonObject& object) {
    if (json_) {
        out_ << object.Text() << "\n";
        out_.flush();
    }
}

void Output::Report(const std::string& text) {
    if (json_) {
        notes_.push_back(text);
    } else {
        err_ << "rfcard: " << text << "\n";
    }
}

void Output::Note(const std::string& text) {
    if (!json_) {
        err_ << "rfcard: " << text << "\n";
    }
}

int Output::Fail(int exitCode, const std::string& message) {
    if (json_) {
        if (!error_) {
            error_ = JsonObject{};
            error_->Add("message", message);
        }
    } else {
        err_ << "rfcard: error: " << message << "\n";
    }
    return exitCode;
}

int Output::FailCall(LibraryKind library, const Outcome& outcome) {
    const ResultText text = DescribeOutcome(library, outcome);
    if (json_) {
        if (!error_) {
            error_ = JsonObject{};
            error_->Add("message", text.message);
            if (!outcome.notOffered) {
                error_->Add("export", StepExport(outcome.step));
                error_->Add("result", outcome.code);
            }
        }
    } else {
        err_ << "rfcard: error: " << FailureLine(library, outcome) << "\n";
    }
    return text.fault;
}

int Output::FailStep(int exitCode, const std::string& message, const Outcome& last) {
    if (json_) {
        if (!error_) {
            error_ = JsonObject{};
            error_->Add("message", message);
            if (!last.notOffered) {
                error_->Add("export", StepExport(last.step));
                error_->Add("result", last.code);
            }
        }
    } else {
        err_ << "rfcard: error: " << message << "\n";
    }
    return exitCode;
}

int Output::Finish(int exitCode) {
    if (json_) {
        JsonObject object;
        object.Add("command", command_);
        object.Add("ok", exitCode == 0);
        object.Add("exit_code", exitCode);
        std::string text = object.Text();
        if (!fields_.Empty()) {
            const std::string more = fields_.Text();
            text.pop_back();
            text += "," + more.substr(1);
        }
        if (!notes_.empty()) {
            JsonObject notes;
            notes.AddStrings("notes", notes_);
            text.pop_back();
            text += "," + notes.Text().substr(1);
        }
        if (error_) {
            text.pop_back();
            text += ",\"error\":" + error_->Text() + "}";
        }
        out_ << text << "\n";
    }
    out_.flush();
    return exitCode;
}

void ReportUsageError(const ParseOutcome& parsed, std::ostream& out, std::ostream& err) {
    if (!parsed.json) {
        err << "rfcard: " << parsed.error << "\n";
        return;
    }
    Output output(true, out, err,
                  parsed.command == nullptr ? "rfcard" : std::string(parsed.command->name));
    output.Finish(output.Fail(kExitUsage, parsed.error));
}

}  // namespace rfcard
