// SPDX-License-Identifier: MIT
#include "tools/cardkit/library/encoder.h"

namespace cardkit {

namespace {

// The highest COM port the COM-port device's library opens (initC: COM1 to COM6).
constexpr int kHighestDevicePort = 6;

}  // namespace

Encoder::Encoder(BoundLibrary bound, std::unique_ptr<EmulatorProcess> emulator, int port)
    : bound_(std::move(bound)),
      emulator_(std::move(emulator)),
      kind_(bound_->Api().Kind()),
      port_(port) {}

Encoder::~Encoder() {
    Close();
    bound_.reset();  // before the emulator goes: the library's link is closed first
    emulator_.reset();
}

std::unique_ptr<Encoder> Encoder::Load(const EncoderChoice& choice, Problem* problem) {
    const auto named = NamedKind(choice.library);
    std::string usbSetupError;
    if (choice.emulate && named != LibraryKind::kCorvex) {
        // pendrel binds its driver when it is loaded: the emulator must be named before that.
        if (const auto usb = UsbEmulatorSetup(choice.emulator, &usbSetupError)) {
            Apply(*usb);
        }
    }
    std::string error;
    std::optional<BoundLibrary> bound = BindLibrary(choice.library, &error);
    if (!bound) {
        *problem = {kUnavailable, error};
        return nullptr;
    }
    const LibraryKind kind = bound->Api().Kind();
    std::unique_ptr<EmulatorProcess> emulator;
    if (choice.emulate) {
        if (choice.use == EncoderUse::kComDevice) {
            if (kind == LibraryKind::kPendrel && choice.port <= kHighestDevicePort) {
                emulator = StartPtyEmulator("emu-comdev", choice.emulator, choice.port, &error);
                if (!emulator) {
                    *problem = {kUnavailable, error};
                    return nullptr;
                }
            }
        } else if (kind == LibraryKind::kCorvex && choice.use == EncoderUse::kCardEncoder) {
            emulator = StartPtyEmulator("emu-serial", choice.emulator, choice.port, &error);
            if (!emulator) {
                *problem = {kUnavailable, error};
                return nullptr;
            }
        } else if (kind == LibraryKind::kPendrel && !usbSetupError.empty()) {
            *problem = {kUnavailable, usbSetupError};
            return nullptr;
        }
    }
    return std::unique_ptr<Encoder>(
        new Encoder(std::move(*bound), std::move(emulator), choice.port));
}

Outcome Encoder::Open() {
    return Library().Open(port_ - 1);
}

void Encoder::Close() {
    if (bound_) {
        Library().Close();
    }
}

}  // namespace cardkit
