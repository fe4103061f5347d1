// Where the YAML documents after a file's first begin: the line a warning
// names, and none for a file whose later documents hold nothing.
#include <gtest/gtest.h>

#include "monitor/ft_later_documents.h"

namespace {

TEST(LaterDocuments, LineOfTheFirstThatHoldsAnything)
{
    const struct {
        const char* text;
        int line;       // 0: no later document holds anything
    } cases[] = {
        {"- a\n", 0},
        {"---\n- a\n", 0},
        {"- a\n...\n", 0},
        {"- a\n---\n", 0},
        {"- a\n---\n# nothing\n", 0},
        {"- a\n---\n- b\n", 2},
        {"---\n- a\n\n---\n- b\n---\n- c\n", 4},
        {"- a\n---\n---\n\n--- x\n", 5},
        {"- a\n...\n- b\n", 3},
        {"--- [a]\n--- [b]\n", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(later_documents_line(yaml_parse(c.text, "f")), c.line) << c.text;
}

}  // namespace
