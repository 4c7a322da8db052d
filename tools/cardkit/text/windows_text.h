// SPDX-License-Identifier: MIT
// Windows builds only: the card core's text is UTF-8, the Windows calls take UTF-16, and a failed
// call's error code becomes the system's own message.
#pragma once

#include <cstdint>
#include <string>

namespace cardkit {

std::wstring WideText(const std::string& text);
std::string Utf8Text(const std::wstring& wide);

// "the system cannot find the file specified (Windows error 2)".
std::string WindowsErrorText(std::uint32_t code);

}  // namespace cardkit
