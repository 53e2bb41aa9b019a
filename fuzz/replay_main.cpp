// Runs a fuzz target over every input of its corpus without libFuzzer, so that the inputs found
// so far are replayed by every ordinary build (and under the sanitizer option).
// Usage: <program> [corpus folder ...]; without arguments the folder compiled in is used.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> folders;
    for (int i = 1; i < argc; ++i)
        folders.emplace_back(argv[i]);
#ifdef VARN_FUZZ_CORPUS
    if (folders.empty())
        folders.emplace_back(VARN_FUZZ_CORPUS);
#endif
    size_t inputs = 0;
    for (const auto& folder : folders) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream file(entry.path(), std::ios::binary);
            const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(input.data(), input.size());
            ++inputs;
        }
        if (error) {
            std::fprintf(stderr, "cannot read %s: %s\n", folder.c_str(), error.message().c_str());
            return 1;
        }
    }
    std::printf("%zu inputs replayed\n", inputs);
    return inputs > 0 ? 0 : 1;
}
