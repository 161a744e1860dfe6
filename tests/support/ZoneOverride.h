#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace TestSupport {

// Sets an environment variable for the lifetime of the object and restores the value it had (or its absence)
// after.
class EnvironmentOverride {
public:
    EnvironmentOverride(const char *name, const char *value) : name_(name) {
        if (const char *saved = std::getenv(name))
            saved_ = saved;
        setenv(name, value, 1);
    }
    ~EnvironmentOverride() {
        if (saved_)
            setenv(name_.c_str(), saved_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Sets TZ for the lifetime of the object and restores the machine's value after.
class ZoneOverride {
public:
    explicit ZoneOverride(const char *zone) : zone_(std::in_place, "TZ", zone) { tzset(); }
    ~ZoneOverride() {
        zone_.reset();
        tzset();
    }
    ZoneOverride(const ZoneOverride &) = delete;
    ZoneOverride &operator=(const ZoneOverride &) = delete;

private:
    std::optional<EnvironmentOverride> zone_;
};

} // namespace TestSupport
