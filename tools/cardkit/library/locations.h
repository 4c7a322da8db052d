// SPDX-License-Identifier: MIT
// Where a front end finds the libraries and emulators it names: first in the build tree next to
// the program (BUILD/tools/rfcard -> BUILD/corvex, BUILD/pendrel, BUILD/emulator), then in the
// installed layout (PREFIX/bin/rfcard -> PREFIX/<libdir>/libcorvex.so.0, PREFIX/bin,
// PREFIX/<libdir>/rfenc). A library found in neither is left to the dynamic loader's search.
// On Windows (locations_windows.cpp) the installed layout is the release bundle's: corvex.dll and
// pendrel.dll beside the program (x64\rfcard.exe -> x64\corvex.dll), the development driver in
// dev-driver\x64\FTD2XX.dll (x86 for a 32-bit program), and no pty emulator.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cardkit {

// The folder of the running program.
std::filesystem::path ProgramDir();

// The file name hosts load a library by, with its SONAME version: "libcorvex.so.0" ("corvex.dll"
// on Windows).
std::string LibraryRuntimeName(const std::string& kind);

// The candidate paths of a built artifact, most likely first.
//   kind "corvex", "pendrel": the encoder libraries; "d2xx-emu": the USB encoder emulator
//   library; "emu-serial", "emu-comdev": the emulator executables.
std::vector<std::filesystem::path> ArtifactCandidates(const std::string& kind,
                                                      const std::filesystem::path& programDir);

// Why a kind has no candidates on this system (e.g. the pty emulators on Windows).
std::string NoArtifactReason(const std::string& kind);

// The first candidate that exists; nothing (and the paths tried, or why there are none, in
// *error) otherwise.
std::optional<std::filesystem::path> FindArtifact(const std::string& kind, std::string* error);

}  // namespace cardkit
