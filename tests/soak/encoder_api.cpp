// SPDX-License-Identifier: MIT
#include "tests/soak/encoder_api.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace soak {

namespace {

using Handle = std::intptr_t;

// Looks up every export the soak calls; false when one is missing.
struct Exports {
    // dlsym returns an untyped address, so the compiler cannot check these signatures against the
    // library; a change to an export must be copied here by hand.
    Handle (*init)(std::int32_t, std::int32_t) = nullptr;
    std::int32_t (*exit)(Handle) = nullptr;
    std::int32_t (*card)(Handle, unsigned char, std::uint32_t*) = nullptr;
    std::int32_t (*loadKeyHex)(Handle, unsigned char, unsigned char, const char*) = nullptr;
    std::int32_t (*authentication)(Handle, unsigned char, unsigned char) = nullptr;
    std::int32_t (*read)(Handle, unsigned char, unsigned char*) = nullptr;
    std::int32_t (*readHex)(Handle, unsigned char, char*) = nullptr;
    std::int32_t (*write)(Handle, unsigned char, const unsigned char*) = nullptr;
    std::int32_t (*writeHex)(Handle, unsigned char, const char*) = nullptr;

    // F is deduced from the field passed in, so the cast takes that field's own signature.
    template <typename F>
    static bool Bind(void* library, const char* name, F& function) {
        function = reinterpret_cast<F>(dlsym(library, name));
        return function != nullptr;
    }
    // Stops at the first missing name and leaves the later pointers null, so the table is usable
    // only after true.
    bool BindAll(void* library) {
        return Bind(library, "rf_init", init) && Bind(library, "rf_exit", exit) &&
               Bind(library, "rf_card", card) && Bind(library, "rf_load_key_hex", loadKeyHex) &&
               Bind(library, "rf_authentication", authentication) &&
               Bind(library, "rf_read", read) && Bind(library, "rf_read_hex", readHex) &&
               Bind(library, "rf_write", write) && Bind(library, "rf_write_hex", writeHex);
    }
};

std::string HexOf(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// Lower-case digits give -1 like any other character, which is what makes FromHex strict about
// case.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Text the library produced must be upper-case hex; anything else is a wrong result.
bool FromHex(const char* text, Block* block) {
    // Reads two characters per byte, 32 for a block, and does not look for a terminator; one that
    // comes early fails as a non-digit. Bytes before a bad pair are already stored in the block
    // when this returns false.
    for (std::size_t i = 0; i < block->size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        (*block)[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// Forwards each operation to one loaded library through its export table. It owns the library and
// the encoder handle: Open must succeed before the card calls, which all pass that handle.
class SharedLibraryApi : public EncoderApi {
  public:
    SharedLibraryApi(void* library, Exports exports, Library kind)
        : library_(library), exports_(exports), kind_(kind) {}
    // The handle must be given back first, because the exit function lives in the library that
    // dlclose may unload.
    ~SharedLibraryApi() override {
        Close();
        dlclose(library_);
    }

    bool Open() override {
        handle_ = exports_.init(0, 57600);
        return handle_ != 0 && handle_ != -3;
    }
    // Clearing the handle makes a second call do nothing, so the destructor can follow an explicit
    // Close without a second exit.
    void Close() override {
        if (handle_ != 0) {
            exports_.exit(handle_);
            handle_ = 0;
        }
    }
    Outcome DetectCard(std::uint32_t* serial) override {
        return {exports_.card(handle_, 0, serial)};
    }
    Outcome LoadKeyA(int sector, const std::array<std::uint8_t, 6>& key) override {
        const std::string text = HexOf(key.data(), key.size());
        // corvex: mode 0 (key A) and the sector; pendrel: selector 1 the key type, 2 the sector.
        return {exports_.loadKeyHex(handle_, 0, static_cast<unsigned char>(sector), text.c_str())};
    }
    Outcome Authenticate(int sector) override {
        return {exports_.authentication(handle_, 0, static_cast<unsigned char>(sector))};
    }
    Outcome Write(int block, const Block& data, bool asText) override {
        const auto b = static_cast<unsigned char>(block);
        if (asText) {
            const std::string text = HexOf(data.data(), data.size());
            return {exports_.writeHex(handle_, b, text.c_str())};
        }
        return {exports_.write(handle_, b, data.data())};
    }
    Outcome Read(int block, Block* data, bool asText) override {
        const auto b = static_cast<unsigned char>(block);
        if (asText) {
            // 32 digits and a terminator need 33 characters. Any digit the library fails to write
            // stays 'x', which FromHex refuses.
            char text[40];
            std::memset(text, 'x', sizeof text);  // corvex wants a non-zero buffer
            const std::int32_t code = exports_.readHex(handle_, b, text);
            // A zero code with bad text becomes kBadText, a code Documented accepts for neither
            // library, so the caller can tell it from an ordinary failure.
            if (code == 0 && !FromHex(text, data)) {
                return {kBadText};
            }
            return {code};
        }
        unsigned char bytes[17];
        std::memset(bytes, 0xFF, sizeof bytes);
        const std::int32_t code = exports_.read(handle_, b, bytes);
        // The caller's block is left untouched when a raw read fails.
        if (code == 0) {
            std::memcpy(data->data(), bytes, data->size());
        }
        return {code};
    }
    bool Documented(std::int32_t code) const override {
        if (kind_ == Library::kCorvex) {
            return code == 0 || code == -1;  // -2 and 10 would mean a fault of the soak itself
        }
        return code == 0 || code == 1 || code == 3 || code == 4;
    }
    // The two libraries pack the serial in opposite byte orders: bytes 01 02 03 04 give 0x01020304
    // for corvex and 0x04030201 for pendrel.
    std::uint32_t SerialValue(const std::array<std::uint8_t, 4>& s) const override {
        if (kind_ == Library::kCorvex) {
            return std::uint32_t{s[0]} << 24 | std::uint32_t{s[1]} << 16 |
                   std::uint32_t{s[2]} << 8 | s[3];
        }
        return std::uint32_t{s[3]} << 24 | std::uint32_t{s[2]} << 16 | std::uint32_t{s[1]} << 8 |
               s[0];
    }

  private:
    // A result no library gives: text that is not upper-case hex after a success.
    static constexpr std::int32_t kBadText = 0x7FFF;

    void* library_;
    Exports exports_;
    Library kind_;
    // Zero means not open, and Close relies on it.
    Handle handle_ = 0;
};

}  // namespace

std::unique_ptr<EncoderApi> EncoderApi::Load(Library library, const std::string& path,
                                             std::string* error) {
    // RTLD_NOW resolves the library's functions at load, so an unresolved one is reported here and
    // not in the middle of a run. RTLD_LOCAL keeps its names from serving libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = dlerror();
        return nullptr;
    }
    Exports exports;
    if (!exports.BindAll(handle)) {
        *error = "an export is missing from " + path;
        // No object owns the library yet, so it is closed by hand here; after the return below,
        // the destructor does it.
        dlclose(handle);
        return nullptr;
    }
    return std::make_unique<SharedLibraryApi>(handle, exports, library);
}

}  // namespace soak
