// A fuzzer's seeds as a test of the ordinary build: every file of the folders
// given is fed once to the fuzzer's own entry point, with no fuzzing engine.
// A broken invariant aborts, as under the fuzzer. A folder that does not
// exist is passed over (a fuzzer may have no regressions yet), but some
// input must be found, so that a wrong path does not pass as a clean run.
//   pg_replay_<name> folder...

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsIn(const fs::path& folder) {
    std::vector<fs::path> inputs;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            inputs.push_back(it->path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

} // namespace

int main(int argc, char** argv) {
    // Read before the first input: some fuzzers change the working folder.
    std::vector<std::pair<std::string, std::string>> inputs;
    for (int i = 1; i < argc; ++i)
        for (const fs::path& path : InputsIn(argv[i])) {
            std::ifstream in(path, std::ios::binary);
            std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 1;
            }
            inputs.emplace_back(path.string(), std::move(bytes));
        }
    if (inputs.empty()) {
        std::fprintf(stderr, "no input in the folders given\n");
        return 1;
    }
    for (const auto& [name, bytes] : inputs) {
        // Printed first, so that the input that aborts is the last one named.
        std::fprintf(stderr, "%s\n", name.c_str());
        std::fflush(stderr);
        // A copy of its own, exactly as long as the input, as under the
        // fuzzer: a read past the end is a read past the allocation.
        std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(copy.data(), copy.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
