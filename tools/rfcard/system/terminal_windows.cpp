// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "tools/rfcard/system/terminal.h"

namespace rfcard {

namespace {

// A console, not merely a character device: _isatty is true for NUL too.
bool IsConsole(DWORD stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

}  // namespace

bool StandardOutputIsTerminal() {
    return IsConsole(STD_OUTPUT_HANDLE);
}

bool StandardErrorIsTerminal() {
    return IsConsole(STD_ERROR_HANDLE);
}

// A file or port opened through the Windows API gets a handle of its own, never a closed standard
// stream's place, so there is nothing to keep.
void KeepStandardStreamsOurs() {}

void UseByteExactStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace rfcard
