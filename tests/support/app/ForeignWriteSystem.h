#pragma once

// The writer's system calls, with another program acting on the target right when the temporary file,
// written and closed, is about to replace it.

#include "core/io/SafeFileWriter.h"

#include <functional>
#include <string>
#include <utility>

namespace TestSupport {

class ForeignWriteSystem : public VelaCore::SafeFileWriter::System {
public:
    mutable std::function<void()> act;
    int exchange(const std::string &first, const std::string &second) const override {
        actOnce();
        return System::exchange(first, second);
    }
    int renameNoReplace(const std::string &from, const std::string &to) const override {
        actOnce();
        return System::renameNoReplace(from, to);
    }
    int rename(const std::string &from, const std::string &to) const override {
        actOnce();
        return System::rename(from, to);
    }

private:
    void actOnce() const {
        if (act)
            std::exchange(act, nullptr)();
    }
};

} // namespace TestSupport
