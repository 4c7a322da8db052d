// SPDX-License-Identifier: MIT
// Where trace lines go on POSIX: a file appended to and created 0600, stderr, never a signal that
// ends the host; and the setting read once per process.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/trace/trace_sink.h"
#include "platform/trace/wire_trace.h"
#include "tests/common/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using rfenc::trace::TraceSink;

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
    EXPECT_EQ(TraceSink::Open((dir / "missing-folder" / "trace.log").string()), nullptr);
    EXPECT_EQ(TraceSink::Open(dir.string()), nullptr);  // a folder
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

// A trace piped into a reader that has gone: the write fails quietly, no SIGPIPE reaches the
// process, the thread's signal mask and errno are as they were.
TEST_F(TraceSinkTest, AReaderThatHasGoneNeverEndsTheHost) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Opening through /proc gives the sink its own descriptor for the pipe's write end. The read
    // end is closed only afterwards, since opening a pipe for writing with no reader blocks or
    // fails.
    auto sink = TraceSink::Open("/proc/self/fd/" + std::to_string(fds[1]));
    ASSERT_NE(sink, nullptr);
    close(fds[0]);

    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    // A marker value: the failing write itself would set EPIPE, so finding EAGAIN afterwards shows
    // that Write put errno back.
    errno = EAGAIN;
    sink->Write("nobody reads this\n");  // with SIGPIPE's default action this would end the test
    EXPECT_EQ(errno, EAGAIN);
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was merely blocked during the write would still be pending here and could
    // strike later, so none may be left over.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    close(fds[1]);
}

// The setting is read once, at the first traced event, in a fresh process (a child, as this one
// never looks).
int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which would otherwise print their contents twice.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which cannot be mistaken for the exit code 0 the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

}  // namespace
