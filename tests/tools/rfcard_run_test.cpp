// Runs the built rfcard as a host would, against the emulators it starts itself (--emulate): the
// serial encoder on a pseudo-terminal the emulator makes, the USB encoder as the driver library.
// The emulated card lives in a file, so a run's effect on the card can be checked after it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools/rfcard/hex.h"
#include "tools/rfcard/types.h"

extern char** environ;

namespace rfcard {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CardImage ReadImage(const fs::path& path) {
    const std::string bytes = ReadAll(path);
    CardImage image{};
    EXPECT_EQ(bytes.size(), kImageSize) << path;
    std::copy_n(bytes.begin(), std::min(bytes.size(), kImageSize), image.begin());
    return image;
}

void WriteImage(const fs::path& path, const CardImage& image) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), kImageSize);
}

Block BlockAt(const CardImage& image, int block) {
    Block b{};
    std::copy_n(image.begin() + block * 16, 16, b.begin());
    return b;
}

// Sector s has key A A0A1A2A3A4<s> (sector 0's key holds a zero byte) and key B B0B1B2B3B4B5.
constexpr const char* kKeyPrefix = "A0A1A2A3A4";

CardImage TestCard() {
    CardImage image{};
    const std::uint8_t head[16] = {0xA1, 0xB2, 0xC3, 0xD4, 0x04, 0x08, 0x04, 0x00,
                                   0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};
    std::copy(std::begin(head), std::end(head), image.begin());
    for (int s = 0; s < kSectors; ++s) {
        const std::uint8_t trailer[16] = {
            0xA0, 0xA1, 0xA2, 0xA3, 0xA4, static_cast<std::uint8_t>(s),
            0xFF, 0x07, 0x80, 0x69, 0xB0, 0xB1,
            0xB2, 0xB3, 0xB4, 0xB5};
        std::copy(std::begin(trailer), std::end(trailer), image.begin() + (s * 4 + 3) * 16);
    }
    for (int b = 1; b < kBlocks; ++b) {
        if (!IsTrailer(b)) {
            image[static_cast<std::size_t>(b * 16)] = static_cast<std::uint8_t>(b);
        }
    }
    return image;
}

class RfcardRun : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            c = c == '/' ? '_' : c;
        }
        dir = fs::path(::testing::TempDir()) /
              ("rfcard_run_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        card = dir / "card.bin";
        keyFile = dir / "keys.txt";
        WriteImage(card, TestCard());
        std::ofstream keys(keyFile);
        for (int s = 0; s < kSectors; ++s) {
            char line[32];
            std::snprintf(line, sizeof line, "%s%02X\n", kKeyPrefix, s);
            keys << line;
        }
    }
    void TearDown() override { fs::remove_all(dir); }

    const char* Library() const { return GetParam(); }

    // rfcard --lib LIB --emulate --emu-card CARD --key-file KEYS ARGS...
    RunResult Rfcard(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                     bool withKeyFile = true) {
        std::vector<std::string> argv{RFCARD_BINARY, "--lib",      Library(),
                                      "--emulate",   "--emu-card", card.string()};
        if (withKeyFile) {
            argv.insert(argv.end(), {"--key-file", keyFile.string()});
        }
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult run = Spawn(argv, env);
        allOutput += run.out + run.err;
        return run;
    }

    RunResult Spawn(std::vector<std::string> argv,
                    const std::map<std::string, std::string>& extra) {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // The runs see only the settings the test gives them.
            if (entry.rfind("RFENC_", 0) == 0 || entry.rfind("RFCARD_", 0) == 0) {
                continue;
            }
            envStrings.push_back(entry);
        }
        for (const auto& [name, value] : extra) {
            envStrings.push_back(name + "=" + value);
        }
        std::vector<char*> cargv, cenv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto& e : envStrings)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);

        const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        RunResult run;
        const int spawned =
            posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            return run;
        }
        // Bounded only to catch a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "rfcard hung";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadAll(outPath);
        run.err = ReadAll(errPath);
        return run;
    }

    static std::string Describe(const RunResult& run) {
        return "exit " + std::to_string(run.exitCode) + "\nstdout: " + run.out +
               "\nstderr: " + run.err;
    }

    fs::path dir, card, keyFile;
    std::string allOutput;
};

const std::string kData5 = "00112233445566778899AABBCCDDEEFF";  // holds a zero byte
const std::string kData9 = "0102030405060708090A0B0C0D0E0F10";

TEST_P(RfcardRun, IssuingSessionCardWriteReadDumpRestore) {
    RunResult run = Rfcard({"--json", "card"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find("\"serial\":\"A1B2C3D4\""), std::string::npos) << run.out;

    run = Rfcard({"write", "5", kData5});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    run =
        Rfcard({"--key-type", "B", "write", "9", kData9}, {{"RFCARD_KEY", "B0B1B2B3B4B5"}}, false);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(ToHex(BlockAt(ReadImage(card), 5)), kData5);
    EXPECT_EQ(ToHex(BlockAt(ReadImage(card), 9)), kData9);

    run = Rfcard({"--json", "read", "5"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find("\"data\":\"" + kData5 + "\""), std::string::npos) << run.out;

    const fs::path dump = dir / "dump.bin";
    run = Rfcard({"dump", dump.string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find("sector 15"), std::string::npos);
    EXPECT_EQ(run.err.find('\r'), std::string::npos);  // no progress bar off a terminal
    const CardImage onCard = ReadImage(card);
    const CardImage dumped = ReadImage(dump);
    for (int b = 0; b < kBlocks; ++b) {
        if (IsTrailer(b)) {
            // Key A reads back as zeros; access bytes and key B as stored.
            EXPECT_EQ(ToHex(BlockAt(dumped, b)).substr(0, 12), "000000000000") << b;
            EXPECT_EQ(ToHex(BlockAt(dumped, b)).substr(12), ToHex(BlockAt(onCard, b)).substr(12));
        } else {
            EXPECT_EQ(BlockAt(dumped, b), BlockAt(onCard, b)) << b;
        }
    }

    // Restore an edited dump: every block changed, block 0 and trailers included.
    CardImage edited = dumped;
    for (auto& byte : edited) {
        byte ^= 0x5A;
    }
    WriteImage(dir / "edited.bin", edited);
    run = Rfcard({"--json", "restore", (dir / "edited.bin").string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    const CardImage after = ReadImage(card);
    for (int b = 0; b < kBlocks; ++b) {
        const bool written = b != 0 && !IsTrailer(b);
        EXPECT_EQ(BlockAt(after, b), written ? BlockAt(edited, b) : BlockAt(onCard, b)) << b;
    }
    run = Rfcard({"read", "62"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find(ToHex(BlockAt(edited, 62))), std::string::npos);

    // No key given to the tool shows anywhere (key B is card data that a dump may show).
    EXPECT_EQ(allOutput.find(kKeyPrefix), std::string::npos) << "a key was shown";
}

TEST_P(RfcardRun, ClearResultsWithoutCardWithWrongKeyAndWithoutKey) {
    RunResult run = Rfcard({"--emu-no-card", "card"});
    EXPECT_EQ(run.exitCode, 3) << Describe(run);
    EXPECT_NE(run.err.find("no card"), std::string::npos);

    run = Rfcard({"read", "5"}, {{"RFCARD_KEY", "FFFFFFFFFFFF"}}, false);
    EXPECT_EQ(run.exitCode, 4) << Describe(run);
    EXPECT_NE(run.err.find("authentication failed"), std::string::npos) << run.err;

    run = Rfcard({"read", "5"}, {}, false);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_NE(run.err.find("RFCARD_KEY"), std::string::npos);
    EXPECT_EQ(ReadImage(card), TestCard());
}

// Each fault hits one reply of `write 5` (replies: 1 card, 2 key, 3 authentication, 4 write).
struct FaultCase {
    const char* library;
    const char* faults;
    int exitCode;
    bool mayWriteBlock5;
};

TEST_P(RfcardRun, FaultsGiveTheirDocumentedResultAndTouchNoOtherBlock) {
    const bool corvex = std::string(Library()) == "corvex";
    // corvex cannot tell a failed exchange from a refusal (-1): the step decides.
    // pendrel tells a failed USB read (4: communication) for card and key, not for the rest.
    const std::vector<FaultCase> cases = {
        {"corvex", "drop@1", 3, false},      {"corvex", "corrupt@2", 4, false},
        {"corvex", "kind@3", 4, false},      {"corvex", "stray@1", 3, false},
        {"corvex", "delay=400@3", 4, false}, {"corvex", "truncate@4", 5, true},
        {"pendrel", "drop@1", 6, false},     {"pendrel", "corrupt@1", 3, false},
        {"pendrel", "truncate@2", 6, false}, {"pendrel", "corrupt@3", 4, false},
        {"pendrel", "drop@4", 5, true},      {"pendrel", "corrupt@4", 5, true},
    };
    const CardImage before = ReadImage(card);
    for (const FaultCase& c : cases) {
        if ((std::string(c.library) == "corvex") != corvex) {
            continue;
        }
        WriteImage(card, before);
        const RunResult run = Rfcard({"--emu-faults", c.faults, "write", "5", kData9});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.faults << "\n" << Describe(run);
        const CardImage after = ReadImage(card);
        for (int b = 0; b < kBlocks; ++b) {
            if (b == 5 && c.mayWriteBlock5) {
                continue;
            }
            EXPECT_EQ(BlockAt(after, b), BlockAt(before, b)) << c.faults << " block " << b;
        }
    }
}

TEST_P(RfcardRun, DumpFailingMidwayKeepsWhatItReadInAPartialImage) {
    // Reply 10 answers the read of block 4 (card, key, auth, 4 reads, key, auth, read 4).
    const fs::path dump = dir / "dump.bin";
    const RunResult run = Rfcard({"--json", "--emu-faults", "drop@10", "dump", dump.string()});
    EXPECT_EQ(run.exitCode, 7) << Describe(run);
    EXPECT_FALSE(fs::exists(dump));
    const fs::path partial = dir / "dump.bin.partial";
    ASSERT_TRUE(fs::exists(partial));
    const CardImage kept = ReadImage(partial);
    EXPECT_EQ(BlockAt(kept, 1), BlockAt(TestCard(), 1));
    EXPECT_EQ(BlockAt(kept, 4), Block{});
    if (std::string(Library()) == "corvex") {
        // A refused read skips that block only.
        EXPECT_NE(run.out.find("\"missing\":[4]"), std::string::npos) << run.out;
        EXPECT_EQ(BlockAt(kept, 5), BlockAt(TestCard(), 5));
    } else {
        // A failed USB read ends the dump.
        EXPECT_NE(run.out.find("\"missing\":[4,5,6,"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\"blocks_read\":4"), std::string::npos) << run.out;
    }
    EXPECT_NE(run.out.find("\"exit_code\":7"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Libraries, RfcardRun, ::testing::Values("corvex", "pendrel"),
                         [](const auto& param) { return std::string(param.param); });

TEST(RfcardDevice, ComPortDeviceThroughItsEmulator) {
    // rfcard starts the COM-port device emulator and points RFENC_COM2 at its pty.
    const std::string command =
        std::string(RFCARD_BINARY) + " --lib pendrel --emulate --port 2 --json device get 01 8";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("\"reply\":\""), std::string::npos) << out;
}

}  // namespace
}  // namespace rfcard
