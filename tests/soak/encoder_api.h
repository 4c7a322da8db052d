// SPDX-License-Identifier: MIT
// The soak's view of an encoder library: the card operations of the public C interface, loaded
// from the built shared library by name, as a host loads it. Both libraries export the same
// names, so the soak loads one of them per run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace soak {

using Block = std::array<std::uint8_t, 16>;

enum class Library { kCorvex, kPendrel };

// The result of one call, and whether it is one the library documents for that call.
struct Outcome {
    std::int32_t code = 0;
    bool ok() const { return code == 0; }
};

class EncoderApi {
  public:
    virtual ~EncoderApi() = default;

    // Loads the shared library; nothing on failure (with the reason in *error).
    static std::unique_ptr<EncoderApi> Load(Library library, const std::string& path,
                                            std::string* error);

    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual Outcome DetectCard(std::uint32_t* serial) = 0;
    virtual Outcome LoadKeyA(int sector, const std::array<std::uint8_t, 6>& key) = 0;
    virtual Outcome Authenticate(int sector) = 0;
    // `asText` picks the hex-text form of the operation.
    virtual Outcome Write(int block, const Block& data, bool asText) = 0;
    virtual Outcome Read(int block, Block* data, bool asText) = 0;

    // Whether `code` is a documented result of these operations.
    virtual bool Documented(std::int32_t code) const = 0;
    // The serial number a detection of `cardSerial` (bytes in the order the card sends them)
    // gives.
    virtual std::uint32_t SerialValue(const std::array<std::uint8_t, 4>& cardSerial) const = 0;
};

}  // namespace soak
