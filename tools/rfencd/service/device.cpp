// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/device.h"

#include "tools/cardkit/library/encoder.h"

namespace rfencd {

namespace {

class LibraryDevice : public EncoderDevice {
  public:
    explicit LibraryDevice(std::unique_ptr<cardkit::Encoder> encoder)
        : encoder_(std::move(encoder)) {}
    cardkit::CardLibrary& Library() override { return encoder_->Library(); }
    cardkit::Outcome Open() override { return encoder_->Open(); }
    void Close() override { encoder_->Close(); }

  private:
    std::unique_ptr<cardkit::Encoder> encoder_;
};

}  // namespace

std::unique_ptr<EncoderDevice> LoadEncoderDevice(const EncoderSettings& settings,
                                                 cardkit::Problem* problem) {
    cardkit::EncoderChoice choice;
    choice.library = settings.library;
    choice.port = settings.port;
    choice.use = cardkit::EncoderUse::kCardEncoder;
    choice.emulate = settings.emulate;
    choice.emulator.cardFile = settings.emulatorCard;
    choice.emulator.faults = settings.emulatorFaults;
    auto encoder = cardkit::Encoder::Load(choice, problem);
    if (!encoder) {
        return nullptr;
    }
    return std::make_unique<LibraryDevice>(std::move(encoder));
}

}  // namespace rfencd
