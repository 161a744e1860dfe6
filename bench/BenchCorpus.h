#pragma once

// The benchmark corpus (bench/make_corpus.py) as the benchmarks read it: the folder is $QUILLMARCH_CORPUS,
// else bench/corpus of the source tree.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace BenchCorpus {

inline std::filesystem::path folder() {
    if (const char *dir = std::getenv("QUILLMARCH_CORPUS"))
        return dir;
    return std::filesystem::path(QUILLMARCH_SOURCE_DIR) / "bench" / "corpus";
}

inline std::string readWhole(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The corpus catalog's bytes, read once; empty when the corpus was not built.
inline const std::string &catalogBytes() {
    static const std::string bytes = readWhole(folder() / "catalog.po");
    return bytes;
}

// False, with the benchmark marked skipped, when the corpus was not built.
inline bool available(benchmark::State &state) {
    if (!catalogBytes().empty())
        return true;
    state.SkipWithError("no corpus: run bench/make_corpus.py first");
    return false;
}

} // namespace BenchCorpus
