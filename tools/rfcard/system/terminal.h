// SPDX-License-Identifier: MIT
// The standard streams: whether one is a terminal (progress bars go only to one, a binary image
// never), and, on Windows, byte-exact output: the C runtime would turn every "\n" of an image
// written to standard output into "\r\n". One file per OS: terminal_posix.cpp,
// terminal_windows.cpp.
#pragma once

namespace rfcard {

bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

// Called first thing at start-up, before anything is opened: a standard stream that was closed
// gets a stand-in (/dev/null), so that no file and no serial port takes its number; what the
// command would write there is lost, so the stream is marked failed and the command ends with
// exit 9 instead of writing into the stand-in.
void KeepStandardStreamsOurs();

// Called once at start-up, before anything is written.
void UseByteExactStandardStreams();

}  // namespace rfcard
