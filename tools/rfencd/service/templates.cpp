// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/templates.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/cardkit/card/card_template.h"
#include "tools/cardkit/text/file_io.h"
#include "tools/cardkit/text/wipe.h"

namespace rfencd {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtension = ".json";

}  // namespace

std::optional<cardkit::TemplateFile> TemplateOf(const RequestParams& params,
                                                const ServiceSettings& settings, Failure* failure) {
    std::string error;
    if (params.templateValue != nullptr) {
        auto file = cardkit::TemplateFromJson(*params.templateValue, "params.template", &error);
        if (!file) {
            *failure = {code::kInvalidParams, error};
            return std::nullopt;
        }
        if (!file->keys.Empty() && !settings.allowInlineKeys) {
            *failure = {code::kNotAllowed,
                        "params.template holds keys, and the administrator has not allowed keys "
                        "in requests: let its trailers name keys of the service's key file"};
            return std::nullopt;
        }
        return file;
    }
    const std::string shown = "template '" + params.templateName + "'";
    if (!settings.templateDir) {
        *failure = {code::kInvalidParams,
                    "no " + shown +
                        ": the service has no template folder (give the template "
                        "itself in params.template)"};
        return std::nullopt;
    }
    const fs::path path = fs::path(*settings.templateDir) / (params.templateName + kExtension);
    std::error_code ignored;
    if (!fs::is_regular_file(path, ignored)) {
        *failure = {code::kInvalidParams, "no " + shown + " among the service's templates"};
        return std::nullopt;
    }
    auto text = cardkit::ReadFileBytes(path.string(), cardkit::kMaxTemplateFileBytes, &error);
    if (!text) {
        *failure = {code::kFileError, shown + " cannot be read"};
        return std::nullopt;
    }
    auto file = cardkit::DecodeTemplate(*text, shown, &error);
    cardkit::WipeAll(*text);
    if (!file) {
        *failure = {code::kFileError, error};
        return std::nullopt;
    }
    return file;
}

std::vector<std::string> TemplateNames(const ServiceSettings& settings) {
    std::vector<std::string> names;
    if (!settings.templateDir) {
        return names;
    }
    std::error_code failed;
    for (fs::directory_iterator it(*settings.templateDir, failed), end; !failed && it != end;
         it.increment(failed)) {
        const fs::path& path = it->path();
        const std::string stem = path.stem().string();
        std::error_code ignored;
        if (path.extension() == kExtension && fs::is_regular_file(path, ignored) &&
            cardkit::IsKeyName(stem) && stem.front() != '.') {
            names.push_back(stem);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace rfencd
