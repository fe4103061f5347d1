// The status and interrupt files: key-value lines shared with the
// management tool that supervises test runs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "kisim/ki_util.h"
#include "monitor/ft_text_line.h"
#include "monitor/ft_util.h"

namespace {
// The stop request is read in pieces of at most 199 bytes per line.
constexpr int LINE_BYTES = 200;

// The main thread and the shutdown sweeper both rewrite the status file.
std::mutex status_file_mutex;

bool write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The rewrite of update_status_file under the file's lock: 1, or -1 with
// err the errno of a failed write (0 when the file could not be opened,
// which it reports itself).
int rewrite_status_file(const std::string& path, const std::string& key, const std::string& value, int& err)
{
    std::lock_guard<std::mutex> lock(status_file_mutex);

    FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) {
        std::printf("PXR: [Error] cannot open status file %s[r]..: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    std::string text;
    std::string line;
    while (read_text_line(in, line)) {
        std::string copy = line;
        Util::DeleteSpace(copy);
        const std::vector<std::string> pieces = split(copy, "=");
        if (!pieces.empty() && pieces.front() == key)
            text += key + "=" + value + "\n";
        else
            text += line;
    }
    std::fclose(in);

    // One write of the whole text over the old one, and only then the file
    // cut to its length: it is never left empty, and on a full disk a text
    // that fits the space the file holds already is still written.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("PXR: [Error] cannot open status file %s[w]: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    bool ok = write_all(fd, text) && ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    err = ok ? 0 : errno != 0 ? errno : EIO;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno != 0 ? errno : EIO;
    }
    return ok ? 1 : -1;
}

}  // namespace

// Blanks, tabs and the ideographic space (E3 80 80) may stand anywhere in a
// line; every byte 0xE3 or 0x80 goes, whatever character it belongs to.
void Util::DeleteSpace(std::string& line)
{
    std::erase_if(line, [](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        return b == 0x20 || b == 0x09 || b == 0xE3 || b == 0x80;
    });
}

// A value is rewritten in place and an absent key is never added: the file
// must already hold every key the monitor sets. Lines of other keys stay
// byte for byte, however long they are and whatever bytes they hold.
int Util::update_status_file(const std::string& path, const std::string& key, const std::string& value)
{
    // Reported once the file is let go: the report records a failure, which
    // may rewrite a status file itself.
    int err = 0;
    const int result = rewrite_status_file(path, key, value, err);
    if (err != 0)
        report_write_failure(path, err);
    return result;
}

// The last "COMMAND" line decides; only "STOP" stops.
int Util::check_int_file(const std::string& path)
{
    FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) {
        output_err("PXR: [Error] cannot open interrupt file %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    int stop = 0;
    char line[LINE_BYTES];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        std::string copy = line;
        const size_t nl = copy.find('\n');
        if (nl != std::string::npos)
            copy.resize(nl);
        DeleteSpace(copy);
        const std::vector<std::string> pieces = split(copy, "=");
        if (!pieces.empty() && pieces[0] == "COMMAND")
            stop = (pieces.size() > 1 && pieces[1] == "STOP") ? 1 : 0;
    }
    std::fclose(in);
    return stop;
}
