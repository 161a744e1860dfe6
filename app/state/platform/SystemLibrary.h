#pragma once

// A system library that only a feature of the window uses (the key store, spelling, the AI client's HTTP),
// opened on first use instead of by the loader with the window's module: a library that is missing or broken
// turns off its feature, with the reason, instead of keeping the window from starting, and one that a start
// does not need (libcurl, until an AI translation runs) costs that start nothing.

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace VelaUI {

class SystemLibrary {
public:
    // Opens `fileName` the way the dynamic loader finds a dependency; never throws. The library stays
    // loaded for the life of the process: pointers into it are kept and its types stay registered.
    explicit SystemLibrary(std::string fileName);
    SystemLibrary(const SystemLibrary &) = delete;
    SystemLibrary &operator=(const SystemLibrary &) = delete;

    const std::string &fileName() const noexcept { return fileName_; }
    // True when the library was opened and every symbol asked for was found.
    bool usable() const noexcept { return error_.empty(); }
    // Why not, in one line naming the library; empty when usable.
    const std::string &error() const noexcept { return error_; }

    // Looks `name` up in the library and the libraries it depends on. A missing symbol gives null and makes
    // the library unusable.
    template <typename Function> Function *find(const char *name) {
        return reinterpret_cast<Function *>(lookup(name));
    }

private:
    void *lookup(const char *name);

    std::string fileName_;
    void *handle_ = nullptr;
    std::string error_;
};

// A member of a function table: the function `symbol` of the table's `library` (declared before it), as a
// pointer of the function's own type.
#define VELA_LIBRARY_FUNCTION(member, symbol)                                                                \
    decltype(&::symbol) member = library.find<decltype(::symbol)>(#symbol)

// The function table `Table` (constructed from a library's file name) over `fileName`, made on first use
// and kept for the life of the process.
template <typename Table> const Table &loadedOnce(const std::string &fileName) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<const Table>> tables;
    std::lock_guard lock(mutex);
    auto &table = tables[fileName];
    if (!table)
        table = std::make_unique<const Table>(fileName);
    return *table;
}

} // namespace VelaUI
