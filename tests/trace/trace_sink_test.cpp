// SPDX-License-Identifier: MIT
// Where trace lines go on POSIX: a regular file appended to, created 0600, never through a symbolic
// link, never a FIFO; stderr; never a signal that ends the host; a file that rolls over at its
// size limit; and the setting read once per process.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "platform/trace/trace_sink.h"
#include "platform/trace/wire_trace.h"
#include "tests/common/child_process.h"
#include "tests/common/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using rfenc::trace::TraceSink;
using test_support::InChild;

// Exercises TraceSink and the RFENC_TRACE setting against real files, descriptors and signals. The
// fixture gives each test its own scratch folder, and ReadAll brings a written file back whole for
// comparison. Tests of the sink open it directly in this process. Tests of the setting go through
// InChild, because the setting is kept for the life of a process and each case needs one that has
// not read it yet.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TraceSinkTest : public ::testing::Test {
  protected:
    test_support::ScratchDir scratch{"trace_sink"};
    // Initialised from scratch, so it must stay declared after it.
    fs::path dir = scratch.path();
};

// Runs `body` with stderr going to a file; returns what was written there.
std::string StderrOf(const fs::path& dir, const std::function<void()>& body) {
    const fs::path file = dir / "captured-stderr.txt";
    const int saved = dup(STDERR_FILENO);
    const int redirected = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(redirected, STDERR_FILENO);
    close(redirected);
    body();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text = ReadAll(file);
    fs::remove(file);
    return text;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(TraceSinkTest, SettingsThatMeanOffOpenNothing) {
    const fs::path before = fs::current_path();
    // Working inside the empty scratch folder means that a setting wrongly taken as a relative
    // file name, such as "off", would leave a file there for the last check to find.
    fs::current_path(dir);
    for (const char* setting : {"", "0", "off"}) {
        EXPECT_EQ(TraceSink::Open(setting), nullptr) << "'" << setting << "'";
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(TraceSinkTest, FileIsCreatedForTheUserOnlyWhateverTheUmask) {
    const fs::path file = dir / "trace.log";
    // With a umask of 0 no permission bits are removed, so 0600 can only come from the mode the
    // sink asks for. The old umask is put back before the first assertion can leave the test.
    const mode_t previous = umask(0);
    auto sink = TraceSink::Open(file.string());
    umask(previous);
    ASSERT_NE(sink, nullptr);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(TraceSinkTest, LinesAreAppendedToWhatTheFileHolds) {
    const fs::path file = dir / "trace.log";
    std::ofstream(file) << "earlier run\n";
    // Two sinks hold the same file open and write in turn. If each kept its own write position,
    // "two" would land on top of "one"; appending puts every line at the current end.
    auto first = TraceSink::Open(file.string());
    auto second = TraceSink::Open(file.string());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->Write("one\n");
    second->Write("two\n");
    first->Write("three\n");
    EXPECT_EQ(ReadAll(file), "earlier run\none\ntwo\nthree\n");
}

TEST_F(TraceSinkTest, AFileThatCannotBeOpenedGivesNoSink) {
    const std::string said = StderrOf(dir, [&] {
        EXPECT_EQ(TraceSink::Open((dir / "missing-folder" / "trace.log").string()), nullptr);
    });
    EXPECT_NE(said.find("No such file or directory; the trace is off"), std::string::npos) << said;
}

TEST_F(TraceSinkTest, StderrIsWrittenAndLeftOpen) {
    const fs::path file = dir / "stderr.txt";
    // The copy keeps the real stderr reachable while descriptor 2 points at the file.
    const int saved = dup(STDERR_FILENO);
    const int redirected = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(redirected, 0);
    dup2(redirected, STDERR_FILENO);
    close(redirected);
    {
        auto sink = TraceSink::Open("stderr");
        ASSERT_NE(sink, nullptr);
        sink->Write("to stderr\n");
    }
    // F_GETFD fails on a closed descriptor, so this tells whether destroying the sink closed
    // stderr. It must be asked before the dup2 below, which would make descriptor 2 valid again.
    const bool stillOpen = fcntl(STDERR_FILENO, F_GETFD) != -1;
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(ReadAll(file), "to stderr\n");
}

// A trace on stderr piped into a reader that has gone: the write fails quietly, no SIGPIPE
// reaches the process, the thread's signal mask and errno are as they were.
TEST_F(TraceSinkTest, AReaderThatHasGoneNeverEndsTheHost) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    close(fds[0]);
    auto sink = TraceSink::Open("stderr");
    ASSERT_NE(sink, nullptr);

    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    errno = EAGAIN;
    sink->Write("nobody reads this\n");  // with SIGPIPE's default action this would end the test
    EXPECT_EQ(errno, EAGAIN);
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// What is not a regular file of ours, or one others may not read, is refused at once: the trace
// is off, and one line on stderr says why. Nothing waits, nothing is followed.
TEST_F(TraceSinkTest, AFifoASymlinkOrAFolderIsRefusedWithOneLineSayingWhy) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path target = dir / "target.log";
    std::ofstream(target) << "someone's file\n";
    chmod(target.c_str(), 0644);
    const fs::path link = dir / "link.log";
    fs::create_symlink(target, link);
    const fs::path dangling = dir / "dangling.log";
    fs::create_symlink(dir / "not-there.log", dangling);

    struct Case {
        fs::path path;
        const char* why;
    };
    for (const Case& c : {Case{fifo, "FIFO or device with no reader"}, Case{link, "symbolic link"},
                          Case{dangling, "symbolic link"}, Case{dir, "Is a directory"}}) {
        const auto started = std::chrono::steady_clock::now();
        std::unique_ptr<TraceSink> sink;
        const std::string said = StderrOf(dir, [&] { sink = TraceSink::Open(c.path.string()); });
        EXPECT_EQ(sink, nullptr) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
            << "only to catch a hang";
        EXPECT_NE(said.find(c.why), std::string::npos) << c.path << ": " << said;
        EXPECT_NE(said.find("the trace is off"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    EXPECT_EQ(ReadAll(target), "someone's file\n") << "the link's target is left alone";
    EXPECT_EQ(ModeOf(target), 0644u);
    EXPECT_FALSE(fs::exists(dir / "not-there.log")) << "nothing is created through a link";
}

// A FIFO with a reader opens, but is no regular file: refused too.
TEST_F(TraceSinkTest, AFifoWithAReaderIsRefusedToo) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::unique_ptr<TraceSink> sink;
    const std::string said = StderrOf(dir, [&] { sink = TraceSink::Open(fifo.string()); });
    close(reader);
    EXPECT_EQ(sink, nullptr);
    EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
}

// A file of ours that others could read is made private before anything is written to it.
TEST_F(TraceSinkTest, AnExistingFileOfOursIsMadePrivate) {
    const fs::path file = dir / "shared.log";
    std::ofstream(file) << "earlier\n";
    chmod(file.c_str(), 0644);
    auto sink = TraceSink::Open(file.string());
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(ModeOf(file), 0600u);
    sink->Write("serials and block data\n");
    EXPECT_EQ(ReadAll(file), "earlier\nserials and block data\n");
}

// Another user's file that others may read is refused; one only its owner reads is used (as root,
// which may write to it, the test can make both).
TEST_F(TraceSinkTest, AnotherUsersFileIsUsedOnlyWhenOthersCannotReadIt) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    const fs::path readable = dir / "readable.log";
    const fs::path privateFile = dir / "private.log";
    for (const auto& [path, mode] : {std::pair{readable, 0644}, std::pair{privateFile, 0600}}) {
        std::ofstream(path) << "";
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
    }
    std::unique_ptr<TraceSink> sink;
    const std::string said = StderrOf(dir, [&] { sink = TraceSink::Open(readable.string()); });
    EXPECT_EQ(sink, nullptr);
    EXPECT_NE(said.find("belongs to another user and others may read it"), std::string::npos)
        << said;
    EXPECT_EQ(ModeOf(readable), 0644u) << "another user's file keeps its mode";
    EXPECT_NE(TraceSink::Open(privateFile.string()), nullptr);
}

// The size limit: decimal bytes with an optional K, M or G; 0 for none; small ones raised.
TEST(TraceMaxBytes, SettingsAreReadAsSizes) {
    using rfenc::trace::kMinTraceMaxBytes;
    using rfenc::trace::ParseTraceMaxBytes;
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bytes;
    };
    for (const Case& c : {Case{"1048576", 1048576}, Case{"64K", 65536}, Case{"16m", 16777216},
                          Case{"1G", 1073741824}, Case{"0", 0}, Case{"10", kMinTraceMaxBytes},
                          Case{"", std::nullopt}, Case{"-5", std::nullopt},
                          Case{"12 K", std::nullopt}, Case{"1T", std::nullopt},
                          Case{"K", std::nullopt}, Case{"99999999999999999999", std::nullopt}}) {
        EXPECT_EQ(ParseTraceMaxBytes(c.text), c.bytes) << "'" << c.text << "'";
    }
}

// At the limit the file becomes FILE.1 (replacing an older one) and a new FILE begins: the trace
// never takes more than twice the limit. Two writers of one file (two libraries) follow each
// other's rollover, and no line is lost but to the file dropped after.
TEST_F(TraceSinkTest, AFileRollsOverAtItsLimitKeepingOneOlderFile) {
    const fs::path file = dir / "trace.log";
    const fs::path older = dir / "trace.log.1";
    setenv("RFENC_TRACE_MAX_BYTES", "4096", 1);
    auto first = TraceSink::Open(file.string());
    auto second = TraceSink::Open(file.string());
    unsetenv("RFENC_TRACE_MAX_BYTES");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string padding(90, '.');
    auto line = [&](int n) { return std::to_string(1000 + n) + padding + "\n"; };  // 95 bytes
    for (int n = 0; n < 60; ++n) {  // 5700 bytes: one rollover
        (n % 2 == 0 ? first : second)->Write(line(n));
    }
    ASSERT_TRUE(fs::exists(older));
    EXPECT_LE(fs::file_size(older), 4096u);
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(older), 0600u);
    const std::string both = ReadAll(older) + ReadAll(file);
    for (int n = 0; n < 60; ++n) {
        EXPECT_NE(both.find(line(n)), std::string::npos) << "line " << n;
    }
    for (int n = 60; n < 200; ++n) {  // many more: still one older file
        (n % 2 == 0 ? first : second)->Write(line(n));
    }
    EXPECT_LE(fs::file_size(file), 4096u);
    EXPECT_LE(fs::file_size(older), 4096u);
    EXPECT_FALSE(fs::exists(dir / "trace.log.2"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 2);
    EXPECT_NE(ReadAll(file).find(line(199)), std::string::npos);
}

// The setting is read once, at the first traced event, in a fresh process (a child, as this one
// never looks).
TEST_F(TraceSinkTest, TheSettingIsReadOnceAtTheFirstEvent) {
    const fs::path first = dir / "first.log";
    const fs::path later = dir / "later.log";
    const int code = InChild([&] {
        setenv("RFENC_TRACE", first.c_str(), 1);
        rfenc::trace::Emit("test", rfenc::trace::kEvent, "one");
        // Changed after the first event, so this must have no effect: "two" still goes to
        // first.log and later.log is never created.
        setenv("RFENC_TRACE", later.c_str(), 1);
        rfenc::trace::Emit("test", rfenc::trace::kToDevice, "two");
        return rfenc::trace::On() ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    const std::string text = ReadAll(first);
    EXPECT_NE(text.find(" test - one\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" test > two\n"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(later));
}

TEST_F(TraceSinkTest, UnsetOrUnwritableMeansOffAndNothingHappens) {
    const fs::path unwritable = dir / "no-such-folder" / "trace.log";
    // The cast gives the list one element type; a bare nullptr among strings would not compile.
    // Here nullptr stands for an unset variable, as distinct from an empty one.
    for (const char* setting : {static_cast<const char*>(nullptr), "", unwritable.c_str()}) {
        const int code = InChild([&] {
            if (setting == nullptr) {
                unsetenv("RFENC_TRACE");
            } else {
                setenv("RFENC_TRACE", setting, 1);
            }
            rfenc::trace::Emit("test", rfenc::trace::kEvent, "dropped");
            return rfenc::trace::On() ? 1 : 0;
        });
        EXPECT_EQ(code, 0) << (setting == nullptr ? "unset" : setting);
    }
    EXPECT_TRUE(fs::is_empty(dir));
}

// A host started with its standard streams closed: the trace file stays above 2 and closes on
// exec, so neither the host's prints land in the trace nor the trace in what the host writes.
TEST_F(TraceSinkTest, TheFileNeverTakesAStandardStreamsPlace) {
    const fs::path file = dir / "trace.log";
    EXPECT_EQ(InChild([&] {
                  close(STDIN_FILENO);
                  close(STDOUT_FILENO);
                  close(STDERR_FILENO);
                  auto sink = TraceSink::Open(file.string());
                  if (!sink) {
                      return 1;
                  }
                  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
                      if (fcntl(fd, F_GETFD) != -1) {
                          return 2;
                      }
                  }
                  sink->Write("traced\n");
                  return 0;
              }),
              0);
    EXPECT_EQ(ReadAll(file), "traced\n");
}

}  // namespace
