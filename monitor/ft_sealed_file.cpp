/*
 * Each check runs before the next and gives its own reason: stat, a trial open, the library's size
 * query, then the unsealing into a local buffer.
 */
#include "monitor/ft_sealed_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/orvsig/orvsig.h"

SealedRead read_sealed_section(const std::string& path, const char* section, unsigned key, std::string& text,
                               std::string& reason)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // ENOTDIR means a parent in the path is no directory, so the file cannot exist either;
        // reason is left as it was.
        if (errno == ENOENT || errno == ENOTDIR)
            return SealedRead::Missing;
        reason = std::string("cannot be read: ") + std::strerror(errno);
        return SealedRead::Damaged;
    }
    // Tested before the open below, since opening a FIFO for reading would block until a writer
    // comes.
    if (!S_ISREG(st.st_mode)) {
        reason = "is no file";
        return SealedRead::Damaged;
    }
    // The library says only that it failed: whether the file can be read at
    // all is asked here.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        reason = std::string("cannot be read: ") + std::strerror(errno);
        return SealedRead::Damaged;
    }
    const long long n = orvsig_off_memsize(section, path.c_str());
    // A size of 0 is no failure: it goes on to the unsealing and can end as Read with empty text.
    if (n < 0) {
        reason = std::string("is malformed: no sealed container with a section ") + section;
        return SealedRead::Damaged;
    }
    std::string buffer(static_cast<size_t>(n), '\0');
    if (orvsig_off2mem(key, section, path.c_str(), buffer.data()) == -1) {
        reason = "cannot be unsealed: sealed with another key, or sealed anew while it was read";
        return SealedRead::Damaged;
    }
    // Assigned only here, so text keeps its old content on every other return.
    text = std::move(buffer);
    return SealedRead::Read;
}
