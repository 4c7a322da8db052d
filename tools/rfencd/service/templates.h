// SPDX-License-Identifier: MIT
// The card template a card.issue request gives: the template itself (the JSON value in the
// request), or the name of one of the administrator's templates in the service's template folder
// (NAME.json there; a name, never a path). A template in a request may hold keys only when the
// administrator allows keys in requests; one from the folder is the administrator's own.
#pragma once

#include <optional>
#include <string>

#include "tools/cardkit/card/template_json.h"
#include "tools/rfencd/core/settings.h"
#include "tools/rfencd/service/answer.h"
#include "tools/rfencd/service/params.h"

namespace rfencd {

std::optional<cardkit::TemplateFile> TemplateOf(const RequestParams& params,
                                                const ServiceSettings& settings, Failure* failure);

// The names of the templates in the folder (NAME of each NAME.json), sorted; none without one.
std::vector<std::string> TemplateNames(const ServiceSettings& settings);

}  // namespace rfencd
