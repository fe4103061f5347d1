#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "ft_test_root.h"

namespace {

TEST_F(MonitorTest, MessageSinkIsSilentAndVerboseLogOnlyInVerboseMode)
{
    for (unsigned long long mode : {0ull, mode_bit(MODE_BIT_VERBOSE)}) {
        mon.mode = mode;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        util->output_mes("PXR: [Error] %s\n", "hidden");
        util->show_results_AA(1);
        util->show_results_AA(0);
        Util::show_title();
        util->output_vlog("trace %d\n", 5);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), mode ? "trace 5\n" : "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(MonitorTest, ErrorGoesToStdoutAndTimeStampedLogLine)
{
    testing::internal::CaptureStdout();
    util->output_err("PXR: [Error] card %d lost\n", 3);
    util->output_err("%s", "second\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PXR: [Error] card 3 lost\nsecond\n");
    if (!group_) {
        // Without the group the log is not opened at all.
        EXPECT_FALSE(file_exists(ft_monitor_log_path()));
        return;
    }
    // Every digit masked, the time stamps reduce to their shape.
    std::string shape = monitor_log();
    for (char& ch : shape)
        if (ch >= '0' && ch <= '9')
            ch = '9';
    EXPECT_EQ(shape, "9999/99/99_99:99:99PXR: [Error] card 9 lost\n"
                     "9999/99/99_99:99:99second\n")
        << monitor_log();
    // The log sits in the result directory, joined with a further "/".
    EXPECT_EQ(ft_monitor_log_path(), root_ + "/var/opt/orv/tq3//td/ft/result//ft_tq.log");
}

// A failed write is reported with the failing call's own reason, never one
// an earlier call left in errno (here a failed open). Text that a write
// lost unchecked before the flush has no reason left to give.
TEST_F(MonitorTest, AFailedWriteIsReportedWithItsOwnReason)
{
    const std::string big(1 << 16, 'x');
    const struct {
        const char* name;
        std::function<void(FILE*, const std::string&)> fail;
        const char* reason;
    } cases[] = {
        {"a flush of buffered text",
         [](FILE* f, const std::string& path) {
             std::fputs("buffered\n", f);
             errno = ENOENT;
             Util::flush_checked(f, path);
         },
         "No space left on device"},
        {"a checked write",
         [&](FILE* f, const std::string& path) { Util::write_checked(f, path, big); },
         "No space left on device"},
        {"a flush after an unchecked write lost its text",
         [&](FILE* f, const std::string& path) {
             std::fputs(big.c_str(), f);
             errno = ENOENT;
             Util::flush_checked(f, path);
         },
         "Input/output error"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each report names a file of its own: one report per file.
        const std::string path = root_ + "/full" + std::to_string(n++) + ".log";
        ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        testing::internal::CaptureStdout();
        c.fail(f, path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "PXR: [Error] cannot write " + path + ": " + c.reason + "\n")
            << c.name;
        std::fclose(f);
    }
}

TEST_F(MonitorTest, OutputOssHasNoLengthLimit)
{
    std::ostringstream report;
    report << "head:";
    const std::string big(250000, 'x');
    util->output_oss(report, "%s|%d", big.c_str(), 7);
    EXPECT_EQ(report.str(), "head:" + big + "|7");
}

TEST_F(MonitorTest, FtFopenModeGroupAndTruncation)
{
    if (!group_ || geteuid() != 0)
        GTEST_SKIP() << "needs root and the group roruzez (not root: cannot create it)";
    const gid_t gid = getgrnam("roruzez")->gr_gid;
    const std::string path = root_ + "/f.log";
    const mode_t old_mask = umask(077);
    for (const char* mode : {"a", "w", "r", "a+"}) {
        write_file(path, "old\n");
        chmod(path.c_str(), 0600);
        FILE* f = util->ft_fopen(path.c_str(), mode);
        ASSERT_NE(f, nullptr) << mode;
        if (mode[0] != 'r')
            std::fputs("new\n", f);
        std::fclose(f);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u) << mode;
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, gid);
        const std::string expected = mode[0] == 'w' ? "new\n" : mode[0] == 'r' ? "old\n" : "old\nnew\n";
        EXPECT_EQ(read_file(path), expected) << mode;
    }
    // A new file is created with the same mode whatever the umask.
    const std::string fresh = root_ + "/fresh.log";
    FILE* f = util->ft_fopen(fresh.c_str(), "a");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    umask(old_mask);
}

// A symbolic link planted at the path must not make the monitor change or
// open what it points to.
TEST_F(MonitorTest, FtFopenRefusesSymbolicLink)
{
    const std::string target = root_ + "/precious";
    write_file(target, "keep\n");
    chmod(target.c_str(), 0600);
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    const std::string link = ft_card_log_path(0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    EXPECT_EQ(util->ft_fopen(link.c_str(), "w"), nullptr);
    EXPECT_EQ(util->ft_fopen(link.c_str(), "a"), nullptr);
    struct stat after;
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(read_file(target), "keep\n");
}

TEST_F(MonitorTest, FtFopenWithoutGroupOpensNothing)
{
    if (group_)
        GTEST_SKIP() << "the group roruzez exists here";
    testing::internal::CaptureStderr();
    EXPECT_EQ(util->ft_fopen((root_ + "/x.log").c_str(), "a"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("getgrnam() error", 0), 0u);
}

// The card log is reopened after each test unless it has grown past
// 100 MiB; a second card asking gets the stream already open.
TEST_F(MonitorTest, CardLogHandle)
{
    if (!group_)
        GTEST_SKIP() << "the group roruzez is missing and cannot be created (not root)";
    FILE* f = util->handle_td_log(0, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(util->handle_td_log(0, 5), f);
    EXPECT_FALSE(file_exists(ft_card_log_path(5)));

    const std::string path = ft_card_log_path(2);
    ASSERT_EQ(truncate(path.c_str(), 104857600), 0);
    EXPECT_NE(util->handle_td_log(1, 2), nullptr);
    ASSERT_EQ(truncate(path.c_str(), 104857601), 0);
    EXPECT_EQ(util->handle_td_log(1, 2), nullptr);
    EXPECT_EQ(util->handle_td_log(1, 2), nullptr);      // nothing open: nothing to do
    EXPECT_EQ(util->getFileSize(path.c_str()), 104857601u);
}

// kbhit on a terminal: no key gives 0 and leaves the terminal as it was; a
// key gives 1 and stays waiting, so the next call finds it again.
TEST_F(MonitorTest, KbhitOnTerminal)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    const int saved_stdin = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
    std::clearerr(stdin);

    struct termios before;
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &before), 0);
    const int flags = fcntl(STDIN_FILENO, F_GETFL);
    EXPECT_EQ(util->kbhit(), 0);
    struct termios after;
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFL), flags);

    ASSERT_EQ(write(master, "k", 1), 1);
    int hit = 0;
    for (int i = 0; i < 1000 && !hit; ++i) {
        hit = util->kbhit();
        if (!hit)
            usleep(1000);
    }
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(util->kbhit(), 1);
    EXPECT_EQ(std::getchar(), 'k');

    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    close(slave);
    close(master);
    std::clearerr(stdin);
}

}  // namespace
