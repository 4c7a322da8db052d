// SPDX-License-Identifier: MIT
// rfencd allow / rfencd deny: the administrator's allow-list of origins, edited in the
// configuration file itself. The file is rewritten whole (its other settings and their order
// kept), checked to be one the service starts with, and replaced atomically.
#pragma once

#include <string>

namespace rfencd {

// Adds (`allow`) or removes `origin` in `file`'s server.allowedOrigins; a file not there yet is
// made. On success *message says what changed, for the administrator.
bool ChangeAllowedOrigin(const std::string& file, const std::string& origin, bool allow,
                         std::string* message, std::string* error);

}  // namespace rfencd
