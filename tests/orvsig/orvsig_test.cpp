// The signature-library stand-in: sections by name, the key, and
// containers that are cut or forged.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/orvsig/orvsig.h"
#include "platform/orvsig/orvsig_container.h"

namespace {

constexpr unsigned KEY = 2847316059u;

class Orvsig : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvsig-test-XXXXXX";
        const int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = tmpl;
    }
    void TearDown() override { unlink(path_.c_str()); }

    void write(const std::string& bytes)
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    }

    // The section unpacked as the monitor does it; nothing on failure.
    std::optional<std::string> unpack(const char* section, unsigned key)
    {
        const long long n = orvsig_off_memsize(section, path_.c_str());
        if (n < 0)
            return std::nullopt;
        std::vector<char> buffer(static_cast<size_t>(n) + 1, '\x5A');
        if (orvsig_off2mem(key, section, path_.c_str(), buffer.data()) == -1)
            return std::nullopt;
        EXPECT_EQ(buffer.back(), '\x5A');   // nothing written past the size
        return std::string(buffer.data(), static_cast<size_t>(n));
    }

    std::string path_;
};

TEST_F(Orvsig, SectionsByName)
{
    std::string binary;
    for (int i = 0; i < 1000; ++i)
        binary += static_cast<char>(i * 37);
    write(orvsig::pack({{"TQ_CONFIG", "- FT_NAME: a\n"}, {"ATB", binary}, {"EMPTY", ""}}, KEY));
    EXPECT_EQ(orvsig_off_memsize("TQ_CONFIG", path_.c_str()), 13);
    EXPECT_EQ(unpack("TQ_CONFIG", KEY), "- FT_NAME: a\n");
    EXPECT_EQ(unpack("ATB", KEY), binary);
    EXPECT_EQ(unpack("EMPTY", KEY), "");
    EXPECT_EQ(orvsig_off_memsize("MISSING", path_.c_str()), -1);
    EXPECT_EQ(orvsig_off_memsize("TQ_CONFI", path_.c_str()), -1);
}

TEST_F(Orvsig, TheKeyMatters)
{
    for (unsigned key : {0u, 1u, KEY, 0xFFFFFFFFu}) {
        write(orvsig::pack({{"TQ_CONFIG", "content of some length\n"}}, key));
        EXPECT_EQ(unpack("TQ_CONFIG", key), "content of some length\n") << key;
        EXPECT_EQ(unpack("TQ_CONFIG", key ^ 0x80u), std::nullopt) << key;
        // The content is not stored in the clear.
        std::ifstream in(path_, std::ios::binary);
        const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored.find("content"), std::string::npos);
    }
}

TEST_F(Orvsig, MalformedContainersAreRefused)
{
    const std::string good = orvsig::pack({{"A", "x"}, {"TQ_CONFIG", "payload"}}, KEY);
    // Every cut of the container loses the section or its end.
    for (size_t n = 0; n < good.size(); ++n) {
        write(good.substr(0, n));
        EXPECT_EQ(orvsig_off_memsize("TQ_CONFIG", path_.c_str()), -1) << n;
        EXPECT_EQ(unpack("TQ_CONFIG", KEY), std::nullopt) << n;
    }
    // A length far beyond the file.
    std::string forged = good;
    forged[8 + 4 + 2 + 1] = '\xFF';     // low byte of the first content length
    forged[8 + 4 + 2 + 1 + 7] = '\x7F';
    write(forged);
    EXPECT_EQ(orvsig_off_memsize("TQ_CONFIG", path_.c_str()), -1);
    // A changed byte of the content.
    std::string flipped = good;
    flipped.back() ^= 1;
    write(flipped);
    EXPECT_EQ(unpack("TQ_CONFIG", KEY), std::nullopt);
    // No file.
    EXPECT_EQ(orvsig_off_memsize("TQ_CONFIG", "/nonexistent/file.orv"), -1);
    char buffer[8];
    EXPECT_EQ(orvsig_off2mem(KEY, "TQ_CONFIG", "/nonexistent/file.orv", buffer), -1);
}

// The file is sealed anew between the size query and the unpacking: the
// unpacking never writes past the size its caller was given, and a size
// that changed is refused.
TEST_F(Orvsig, SectionSealedAnewAfterItsSizeWasGiven)
{
    const std::string first = "- FT_NAME: a\n";
    const struct {
        std::string resealed;
        bool unpacks;
    } cases[] = {
        {first + std::string(4096, '#') + "\n", false},
        {"- FT_NAME\n", false},
        {"- FT_NAME: b\n", true},      // the same size
    };
    for (const auto& c : cases) {
        write(orvsig::pack({{"TQ_CONFIG", first}}, KEY));
        const long long n = orvsig_off_memsize("TQ_CONFIG", path_.c_str());
        ASSERT_EQ(n, static_cast<long long>(first.size()));
        write(orvsig::pack({{"TQ_CONFIG", c.resealed}}, KEY));
        std::vector<char> buffer(static_cast<size_t>(n) + 64, '\x5A');
        const int result = orvsig_off2mem(KEY, "TQ_CONFIG", path_.c_str(), buffer.data());
        EXPECT_EQ(result, c.unpacks ? 0 : -1) << c.resealed.size();
        const std::string expected =
            c.unpacks ? c.resealed + std::string(64, '\x5A') : std::string(buffer.size(), '\x5A');
        EXPECT_EQ(std::string(buffer.data(), buffer.size()), expected) << c.resealed.size();
    }
}

// No size was asked for on this thread: there is no size to keep to.
TEST_F(Orvsig, UnpackingWithoutAGivenSizeIsRefused)
{
    write(orvsig::pack({{"TQ_CONFIG", "- FT_NAME: a\n"}}, KEY));
    char buffer[64] = {};
    EXPECT_EQ(orvsig_off2mem(KEY, "TQ_CONFIG", path_.c_str(), buffer), -1);
    EXPECT_EQ(orvsig_off_memsize("TQ_CONFIG", path_.c_str()), 13);
    EXPECT_EQ(orvsig_off2mem(KEY, "TQ_CONFIG", path_.c_str(), buffer), 0);
    EXPECT_EQ(orvsig_off2mem(KEY, "ATB", path_.c_str(), buffer), -1);
}

}  // namespace
