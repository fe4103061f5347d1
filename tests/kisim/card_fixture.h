// Small helpers shared by the card-model tests.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "kisim/ki_node.h"

// A card without threads, built as the monitor builds its images.
inline std::unique_ptr<Node> make_card(int cores = 2)
{
    return std::make_unique<Node>(cores, "Exp", 0, 0);
}

// A count for a randomized test, overridable through the environment.
inline long test_count(const char* env, long fallback)
{
    const char* v = std::getenv(env);
    return v ? std::atol(v) : fallback;
}
