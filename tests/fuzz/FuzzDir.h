#pragma once
// A private folder for the fuzzers that write files. They write on every
// input (and the resume file is synced), so a memory file system is taken
// when there is one. PG_FUZZ_TMPDIR names the folder to make it in instead.
// The folder goes when the fuzzer exits normally.

#include "FuzzCheck.h"

#include <climits>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace pgfuzz {

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

// Removes path and everything below it, following no symbolic link.
inline void RemoveTree(const std::string& path) {
    ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

inline std::string& PrivateDirPath() {
    static std::string path;
    return path;
}

// Makes the private folder once and returns its path.
inline const std::string& PrivateDir() {
    std::string& path = PrivateDirPath();
    if (!path.empty())
        return path;
    std::string base;
    if (const char* chosen = std::getenv("PG_FUZZ_TMPDIR"); chosen && *chosen)
        base = chosen;
    else if (::access("/dev/shm", W_OK | X_OK) == 0)
        base = "/dev/shm";
    else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        base = tmp;
    else
        base = "/tmp";
    std::string pattern = base + "/pg-fuzz-XXXXXX";
    PG_FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    // Absolute, since the fuzzers change into it.
    char* absolute = ::realpath(pattern.c_str(), nullptr);
    PG_FUZZ_CHECK(absolute != nullptr);
    path = absolute;
    std::free(absolute);
    std::atexit([] { RemoveTree(PrivateDirPath()); });
    return path;
}

} // namespace pgfuzz
