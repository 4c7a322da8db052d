// SPDX-License-Identifier: MIT
// The standard streams: whether one is a terminal (progress bars go only to one, a binary image
// never), and, on Windows, byte-exact output: the C runtime would turn every "\n" of an image
// written to standard output into "\r\n". One file per OS: terminal_posix.cpp,
// terminal_windows.cpp.
#pragma once

namespace rfcard {

bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

// Called once at start-up, before anything is written.
void UseByteExactStandardStreams();

}  // namespace rfcard
