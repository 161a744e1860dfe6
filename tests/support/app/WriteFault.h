#pragma once

// Makes writing fail for as long as it lives: a full disk (the process may not grow a file past a few
// bytes), or a folder without write permission (not for root, who writes there anyway).

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace TestSupport {

class WriteFault {
public:
    enum class Kind { fullDisk, readOnlyFolder };
    WriteFault(Kind kind, std::filesystem::path folder) : kind_(kind), folder_(std::move(folder)) {
        if (kind_ == Kind::fullDisk) {
            ::getrlimit(RLIMIT_FSIZE, &saved_);
            previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved_;
            small.rlim_cur = 16;
            ::setrlimit(RLIMIT_FSIZE, &small);
        } else {
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_exec);
        }
    }
    ~WriteFault() {
        if (kind_ == Kind::fullDisk) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, previousHandler_);
        } else {
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        }
    }
    WriteFault(const WriteFault &) = delete;
    WriteFault &operator=(const WriteFault &) = delete;
    static bool applies(Kind kind) { return kind == Kind::fullDisk || ::geteuid() != 0; }

private:
    Kind kind_;
    std::filesystem::path folder_;
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace TestSupport
