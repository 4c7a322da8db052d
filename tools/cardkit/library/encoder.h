// SPDX-License-Identifier: MIT
// An encoder to work with: the library that drives it, loaded as a host loads it, and (for
// development and tests) the built-in emulator standing in for its device. This is where a front
// end starts: load the encoder, open it, then run a CardSession (run/session.h) on its card.
//
//   Problem problem;
//   auto encoder = Encoder::Load({.library = "corvex", .port = 3}, &problem);
//   if (!encoder) { ... problem.fault, problem.message ... }
//   if (const Outcome opened = encoder->Open(); !opened.ok) { ... DescribeOutcome(...) ... }
//   CardSession session(encoder->Library(), keys, settings);
//
// The emulators are reached through process-wide settings: the serial encoder's pseudo-terminal
// through RFENC_COM<port>, the USB encoder's driver library through RFENC_D2XX, which pendrel
// reads once, when it is loaded. So one process emulates one USB encoder for its lifetime.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tools/cardkit/library/card_library.h"
#include "tools/cardkit/library/emulation.h"
#include "tools/cardkit/library/fault.h"
#include "tools/cardkit/library/library_binding.h"

namespace cardkit {

// The device behind the library that a front end uses, and so the emulator that stands in for it.
enum class EncoderUse {
    kLibraryOnly,  // the library's own conversions (lock codes): no device
    kCardEncoder,  // the encoder and the card in its field
    kComDevice,    // pendrel's COM-port device
};

struct EncoderChoice {
    std::string library = "corvex";  // corvex, pendrel, or the path of a library file
    int port = 1;                    // COMn of the serial encoder or of the COM-port device
    EncoderUse use = EncoderUse::kCardEncoder;
    bool emulate = false;         // the built-in emulator of the library stands in for the device
    EmulatorSettings emulator{};  // with emulate: its card file, faults, an empty field
};

class Encoder {
  public:
    // Loads the library and, with `emulate`, starts the emulator it is to reach. Sends nothing.
    // Null, with the problem (kUnavailable), when the library or the emulator is not there.
    static std::unique_ptr<Encoder> Load(const EncoderChoice& choice, Problem* problem);
    // Closes the link, unloads the library, then stops the emulator (which saves its card).
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    CardLibrary& Library() { return bound_->Api(); }
    LibraryKind Kind() const { return kind_; }
    const std::string& LibraryPath() const { return bound_->Path(); }
    int Port() const { return port_; }

    // Opens the link to the encoder (rf_init on COM<port>; pendrel: the USB encoder), as the
    // library reports it.
    Outcome Open();
    void Close();

  private:
    Encoder(BoundLibrary bound, std::unique_ptr<EmulatorProcess> emulator, int port);

    std::optional<BoundLibrary> bound_;
    std::unique_ptr<EmulatorProcess> emulator_;
    LibraryKind kind_;
    int port_;
};

}  // namespace cardkit
