// SPDX-License-Identifier: GPL-3.0-or-later
// Replays stored fuzz inputs through a target's LLVMFuzzerTestOneInput, so that
// every seed and every input that once crashed is run by the normal test suite.
// Arguments: folders (missing ones are skipped) or single files. The reader's expected records
// kept beside its seeds (NAME.expected) are no inputs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
void RunOne(const std::filesystem::path& file, int& count)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++count;
}
} // namespace

int main(int argc, char** argv)
{
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file() && e.path().extension() != ".expected")
                    RunOne(e.path(), count);
        } else if (std::filesystem::is_regular_file(p, ec)) {
            RunOne(p, count);
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
