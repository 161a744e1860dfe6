/*
 * Checks how the home folder and a per-user folder are worked out from environment variables, with
 * the account database as the fallback for the home. Each case sets the variables through a scoped
 * object, calls the function, and gets the old environment back when the object is destroyed.
 */
#include "core/io/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets the variables for one case and puts the previous values back.
class Variables {
public:
    // A null value unsets the variable. Name a variable only once per object: the values go back
    // in the order they were saved, so a repeated name would end with the value set here.
    Variables(std::initializer_list<std::pair<const char *, const char *>> values) {
        for (const auto &[name, value] : values) {
            const char *old = std::getenv(name);
            // The old value is copied because setenv and unsetenv may invalidate the pointer from
            // getenv. The name is kept as a bare pointer and must outlive the object, as a literal
            // does.
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            value ? ::setenv(name, value, 1) : ::unsetenv(name);
        }
    }
    ~Variables() {
        for (const auto &[name, value] : saved_)
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }

private:
    std::vector<std::pair<const char *, std::optional<std::string>>> saved_;
};

// Asks the account database and not HOME, so the expected value doesn't depend on the variable
// under test. It is empty if there is no entry or no folder in it.
std::string accountHome() {
    const passwd *entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// "~" is treated as a relative path and isn't expanded.
TEST(HomeFolderTest, HomeIsTheVariableWhenAbsoluteElseTheAccountsHome) {
    const std::string account = accountHome();
    if (account.empty() || account.front() != '/')
        GTEST_SKIP() << "this user's account entry names no absolute home";
    const struct {
        const char *home;
        std::string expected;
    } cases[] = {
        {"/srv/translator", "/srv/translator"},
        {nullptr, account},
        {"", account},
        {"relative/home", account},
        {"~", account},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.home ? c.home : "(unset)");
        Variables variables{{"HOME", c.home}};
        EXPECT_EQ(VelaCore::homeFolder(), std::filesystem::path(c.expected));
    }
}

// A home of "/" rules out only the fallback: an absolute variable is still taken. "//" and "/./"
// are other spellings of the root, so comparing the text with "/" wouldn't be enough.
TEST(HomeFolderTest, UserFolderTakesAnAbsoluteVariableElseThePlaceInTheHomeButNeverTheRoot) {
    const struct {
        const char *variable;
        const char *home;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"/xdg/config", "/home/t", "/xdg/config"},
        {nullptr, "/home/t", "/home/t/.config"},
        {"", "/home/t", "/home/t/.config"},
        {"relative/config", "/home/t", "/home/t/.config"},
        {"/xdg/config", "/", "/xdg/config"},
        {nullptr, "/", std::nullopt},
        {nullptr, "//", std::nullopt},
        {nullptr, "/./", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + " " + c.home);
        Variables variables{{"XDG_CONFIG_HOME", c.variable}, {"HOME", c.home}};
        EXPECT_EQ(VelaCore::userFolder("XDG_CONFIG_HOME", ".config"), c.expected);
    }
}

} // namespace
