#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace TestSupport {

// Sets TZ for the lifetime of the object and restores the machine's value after.
class ZoneOverride {
public:
    explicit ZoneOverride(const char *zone) {
        if (const char *saved = std::getenv("TZ"))
            saved_ = saved;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneOverride() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneOverride(const ZoneOverride &) = delete;
    ZoneOverride &operator=(const ZoneOverride &) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace TestSupport
