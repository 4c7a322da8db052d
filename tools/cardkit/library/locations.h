// SPDX-License-Identifier: MIT
// Where a front end finds the libraries and emulators it names: first in the build tree next to
// the program (BUILD/tools/rfcard -> BUILD/corvex, BUILD/pendrel, BUILD/emulator), then in the
// installed layout (PREFIX/bin/rfcard -> PREFIX/<libdir>/libcorvex.so.0, PREFIX/bin,
// PREFIX/<libdir>/rfenc). A library found in neither is left to the dynamic loader's search.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cardkit {

// The folder of the running program.
std::filesystem::path ProgramDir();

// The file name hosts load a library by, with its SONAME version: "libcorvex.so.0".
std::string LibraryRuntimeName(const std::string& kind);

// The candidate paths of a built artifact, most likely first.
//   kind "corvex", "pendrel": the encoder libraries; "d2xx-emu": the USB encoder emulator
//   library; "emu-serial", "emu-comdev": the emulator executables.
std::vector<std::filesystem::path> ArtifactCandidates(const std::string& kind,
                                                      const std::filesystem::path& programDir);

// The first candidate that exists; nothing (and the paths tried in *error) otherwise.
std::optional<std::filesystem::path> FindArtifact(const std::string& kind, std::string* error);

}  // namespace cardkit
