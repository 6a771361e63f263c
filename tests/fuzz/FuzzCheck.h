#pragma once
// A failed invariant stops the fuzzer with the input that broke it.

#include <cstdio>
#include <cstdlib>

#define PG_FUZZ_CHECK(condition)                                                                   \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition);                   \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Inputs past this size add time, not new paths.
constexpr std::size_t kFuzzMaxInput = 64 * 1024;
