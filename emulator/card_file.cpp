#include "emulator/card_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace rfenc::emu {
namespace {

// Closes a file descriptor when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CardFileResult LoadCardFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return {errno == ENOENT ? CardFileStatus::kMissing : CardFileStatus::kUnreadable, {}};
    }
    // Read one byte more than an image so that a longer file is noticed.
    std::vector<std::uint8_t> data(kImageSize + 1);
    std::size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {CardFileStatus::kUnreadable, {}};
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    auto card = Card::FromImage(data);
    if (!card) {
        return {CardFileStatus::kBadSize, {}};
    }
    return {CardFileStatus::kLoaded, card};
}

std::optional<Card> LoadOrCreateCard(const std::string& path, std::string* error) {
    CardFileResult result = LoadCardFile(path);
    switch (result.status) {
        case CardFileStatus::kLoaded:
            return result.card;
        case CardFileStatus::kMissing:
            return Card::New();
        case CardFileStatus::kBadSize:
            SetError(error, "card image " + path + " is not 1024 bytes long");
            return std::nullopt;
        case CardFileStatus::kUnreadable:
            break;
    }
    SetError(error, "cannot read card image " + path);
    return std::nullopt;
}

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         std::string* error) {
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    Fd fd(::mkstemp(name.data()));
    if (fd.get() < 0) {
        SetError(error,
                 "cannot create a temporary file next to " + path + ": " + std::strerror(errno));
        return false;
    }
    bool ok = WriteAll(fd.get(), data.data(), data.size()) && ::fsync(fd.get()) == 0;
    ok = (::close(fd.release()) == 0) && ok;
    if (ok && ::rename(name.data(), path.c_str()) == 0) {
        return true;
    }
    SetError(error, "cannot write " + path + ": " + std::strerror(errno));
    ::unlink(name.data());
    return false;
}

bool SaveCardFile(const std::string& path, const Card& card, std::string* error) {
    return WriteFileAtomically(path, card.Image(), error);
}

}  // namespace rfenc::emu
