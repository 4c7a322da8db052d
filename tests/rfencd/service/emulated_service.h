// SPDX-License-Identifier: MIT
// The service over the real libraries and the emulators, in the test's process: corvex on COM7,
// which RFENC_COM7 points at a link the serial encoder emulator makes to its pseudo-terminal (so
// a test can stop the emulator and start another on the same COM name); pendrel on the USB
// encoder emulator's driver library, with a card file of the test's own.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "emulator/serial_emulator.h"
#include "tests/common/scratch_dir.h"
#include "tests/rfencd/service/service_client.h"
#include "tools/rfencd/service/encoder_service.h"

namespace rfencd_test {

enum class Emulated { kSerial, kUsb };

inline const char* EmulatedName(Emulated kind) {
    return kind == Emulated::kSerial ? "Serial" : "Usb";
}
inline void PrintTo(Emulated kind, std::ostream* out) {
    *out << EmulatedName(kind);
}

class EmulatedService {
  public:
    static constexpr int kPort = 7;

    EmulatedService(Emulated kind, const test_support::ScratchDir& scratch,
                    rfencd::ServiceSettings settings, std::string faults = "")
        : kind_(kind), card_((scratch / "card.bin").string()), link_((scratch / "COM7").string()) {
        rfencd::EncoderSettings encoder;
        encoder.name = "desk";
        if (kind == Emulated::kSerial) {
            EXPECT_TRUE(StartEmulator(faults)) << "the serial encoder emulator did not start";
            ::setenv("RFENC_COM7", link_.c_str(), 1);
            encoder.library = RFENCD_CORVEX_LIBRARY;
            encoder.port = kPort;
        } else {
            ::setenv("RFENC_D2XX", RFENCD_D2XX_EMU, 1);
            ::setenv("RFENC_EMU_PACING", "0", 1);
            ::setenv("RFENC_EMU_CARD", card_.c_str(), 1);
            ::setenv("RFENC_EMU_NO_CARD", "0", 1);
            ::setenv("RFENC_EMU_FAULTS", faults.c_str(), 1);
            encoder.library = RFENCD_PENDREL_LIBRARY;
        }
        settings.encoders = {encoder};
        service = rfencd::EncoderService::Start(settings, &error);
    }
    ~EmulatedService() { service.reset(); }

    // The serial encoder emulator, on the card file and the link (a stopped one is replaced).
    bool StartEmulator(const std::string& faults = "") {
        emulator_ =
            std::make_unique<rfenc::emu::SerialEncoderEmulator>(rfenc::emu::SerialEmulatorOptions{
                .cardFile = card_, .faults = faults, .pacing = false, .linkPath = link_});
        std::string reason;
        const bool started = emulator_->Start(&reason);
        EXPECT_TRUE(started) << reason;
        return started;
    }
    // Stops it as a pulled cable would: its pty (and the link) go away mid-exchange.
    void StopEmulator() { emulator_->Stop(); }
    rfenc::emu::SerialEncoderEmulator& Emulator() { return *emulator_; }

    rfencd::EncoderService& operator*() { return *service; }
    Emulated Kind() const { return kind_; }

    std::string error;
    std::unique_ptr<rfencd::EncoderService> service;

  private:
    Emulated kind_;
    std::string card_;
    std::string link_;
    std::unique_ptr<rfenc::emu::SerialEncoderEmulator> emulator_;
};

}  // namespace rfencd_test
