/*
 * Checks how the monitor reads and rewrites its KEY=VALUE text files. The blank-removal helper is
 * tested alone first; the later tests write a file, run one call on it and compare either the
 * whole file, byte for byte, or the returned flag. A missing file has opposite effects: a status
 * update reports -1 and creates nothing, while the interrupt check answers 1, the same as a stop
 * request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ft_test_root.h"

namespace {

TEST(DeleteSpace, RemovesBlanksTabsAndIdeographicSpaceBytes)
{
    // Carriage returns and newlines must survive, as the second case shows.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {" STATE = RUN\n", "STATE=RUN\n"},
        {"\tK\t=\tV\r\n", "K=V\r\n"},
        {"\xE3\x80\x80" "COMMAND\xE3\x80\x80=STOP", "COMMAND=STOP"},
        {"a\xE3\x81\x82" "b", "a\x81\x82" "b"},     // any E3 or 80 byte goes
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        Util::DeleteSpace(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST_F(MonitorTest, UpdateStatusFileByteExact)
{
    const std::string long_note = "NOTE=" + std::string(300, 'x') + "\n";
    // The STATE=RUN appended below belongs to this same line, so it must stay untouched. A reader
    // that took the file in pieces of 199 bytes would mistake it for a line of its own.
    const std::string note_199 = "NOTE=" + std::string(194, 'x');   // 199 bytes, no newline
    // Only a line whose key matches is rewritten, without blanks and with a plain newline; its
    // neighbours keep their spacing and line ends. The key ends at the first "=", so a=b is one
    // value. The NUL cases give lengths, 19 and 20 bytes, because a plain literal would end at the
    // NUL.
    const struct {
        std::string before;
        const char* key;
        const char* value;
        std::string after;
    } cases[] = {
        {"PID=1\n STATE = RUN\nTYPE = FT\n", "STATE", "GOOD", "PID=1\nSTATE=GOOD\nTYPE = FT\n"},
        {"PID=1\nTYPE=FT\n", "STATE", "GOOD", "PID=1\nTYPE=FT\n"},            // an absent key is not added
        {"STATE=RUN\nX=1\nSTATE = RUNB\n", "STATE", "ERROR", "STATE=ERROR\nX=1\nSTATE=ERROR\n"},
        {"TYPE=FT\nPID", "PID", "42", "TYPE=FT\nPID=42\n"},                  // last line without "="
        {"TYPE=FT\nPID\n", "PID", "42", "TYPE=FT\nPID\n"},                   // ... and with its newline
        {"STATE=RUN\r\nPID=1\r\n", "STATE", "GOOD", "STATE=GOOD\nPID=1\r\n"},
        {"\xE3\x80\x80STATE\xE3\x80\x80=RUN\n", "STATE", "RUNB", "STATE=RUNB\n"},
        {"STATE=a=b\n\n  \n", "STATE", "RUN", "STATE=RUN\n\n  \n"},
        {"EN_TIME=\n", "EN_TIME", "2024/03/02_09:05:07", "EN_TIME=2024/03/02_09:05:07\n"},
        // Lines of any length, and lines holding a NUL byte, are lines like
        // any other.
        {"STATE=" + std::string(300, 'x') + "\nPID=1\n", "STATE", "GOOD", "STATE=GOOD\nPID=1\n"},
        {long_note + "STATE=RUN\n", "STATE", "GOOD", long_note + "STATE=GOOD\n"},
        {note_199 + "STATE=RUN\n", "STATE", "GOOD", note_199 + "STATE=RUN\n"},
        {std::string("NOTE=a\0b\nSTATE=RUN\n", 19), "STATE", "GOOD", std::string("NOTE=a\0b\nSTATE=GOOD\n", 20)},
    };
    const std::string path = ft_status_file_path(3);
    for (const auto& c : cases) {
        write_file(path, c.before);
        // The return value is 1 even when the key was absent and nothing changed, so it does not
        // tell whether a line was replaced.
        EXPECT_EQ(Util::update_status_file(path, c.key, c.value), 1);
        EXPECT_EQ(read_file(path), c.after) << c.before;
    }

    // A file far beyond the old 100,000-byte buffer keeps every byte.
    std::string big;
    // These lines come to 248,890 bytes, with the key to change at the very end.
    for (int i = 0; i < 20000; ++i)
        big += "K" + std::to_string(i) + "=value\n";
    write_file(path, big + "STATE=RUN\n");
    EXPECT_EQ(Util::update_status_file(path, "STATE", "GOOD"), 1);
    EXPECT_EQ(read_file(path), big + "STATE=GOOD\n");

    testing::internal::CaptureStdout();
    const std::string missing = ft_status_file_path(7);
    EXPECT_EQ(Util::update_status_file(missing, "STATE", "GOOD"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PXR: [Error] cannot open status file " + missing +
                                                         "[r]..: No such file or directory\n");
    EXPECT_FALSE(file_exists(missing));
}

TEST_F(MonitorTest, InterruptFile)
{
    // The last COMMAND line decides, and its value must be exactly STOP in capitals once blanks
    // are removed, even blanks inside the word.
    const struct {
        const char* text;
        int stop;
    } cases[] = {
        {"COMMAND=STOP\nWAIT_TM=20\n", 1},
        {"COMMAND=STOP\nWAIT_TM=20\nCOMMAND=NOP\n", 0},
        {"COMMAND=NOP\nCOMMAND=STOP\n", 1},
        {"COMMAND = S T O P\n", 1},
        {"COMMAND=stop\n", 0},
        {"COMMAND=STOP\r\n", 0},        // the carriage return stays in the value
        {"COMMAND\n", 0},
        {"\xE3\x80\x80" "COMMAND=STOP", 1},
        {"\n\n=\n", 0},
        {"", 0},
    };
    const std::string path = ft_int_file_path(2);
    for (const auto& c : cases) {
        write_file(path, c.text);
        EXPECT_EQ(util->check_int_file(path), c.stop) << c.text;
    }

    // A start sets the request back, so a stale STOP does not end the run.
    write_file(path, "COMMAND=STOP\nWAIT_TM=20\n");
    Util::update_status_file(path, "COMMAND", "NOP");
    EXPECT_EQ(util->check_int_file(path), 0);

    testing::internal::CaptureStdout();
    const std::string missing = ft_int_file_path(5);
    // An interrupt file that cannot be opened stops the run instead of letting it go on without a
    // way to be stopped.
    EXPECT_EQ(util->check_int_file(missing), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PXR: [Error] cannot open interrupt file " + missing +
                                                         ": No such file or directory\n");
    if (group_) {
        const std::string log = monitor_log();
        // One newline means that the error was logged exactly once.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
        EXPECT_NE(log.find("cannot open interrupt file"), std::string::npos);
    }
}

}  // namespace
