#include "core/extraction/SourceDefaults.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace VelaCore;
namespace fs = std::filesystem;

TEST(SourceDefaultsTest, ProjectFolderClimbsOutOfTranslationFolders) {
    struct Case {
        const char *catalog, *project;
    } cases[] = {
        {"/p/languages/uk.po", "/p"},
        {"/p/locale/uk/LC_MESSAGES/app.po", "/p"},
        {"/p/resources/lang/uk.po", "/p"},
        {"/p/resources/uk.po", "/p/resources"}, // resources is not climbed on the first step
        {"/p/uk/app.po", "/p/uk"},              // uk does not lie inside a translation folder
        {"/p/Languages/pt_BR/x.po", "/p"},
        {"/p/locales/zh-hant-tw/x.po", "/p"},
        {"/p/locales/abcd/x.po", "/p/locales/abcd"},                 // four letters are no language code
        {"/p/locales/de_x/x.po", "/p/locales/de_x"},                 // a subtag has two characters at least
        {"/p/locales/en_abcdefghi/x.po", "/p/locales/en_abcdefghi"}, // ... and at most eight
        {"/p/locales/de_ch_19011/x.po", "/p/locales/de_ch_19011"},   // eleven characters are too long
        {"/p/locales/de_ch_1901/x.po", "/p"},
        {"/languages/uk.po", "/languages"}, // too close to the root to climb
        {"/uk.po", "/"},
        {"/a/po/lang/i18n/l10n/locale/uk.po", "/a/po"}, // four climbs, then po is not tested
        {"/a/b/languages/./x/../uk.po", "/a/b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SourceDefaults::projectFolder(c.catalog), fs::path(c.project)) << c.catalog;
}

TEST(SourceDefaultsTest, ProjectFolderIsLexicalOnARealTree) {
    TestSupport::TempDir dir;
    const fs::path root = fs::weakly_canonical(dir.path());
    fs::create_directories(root / "theme/languages");
    fs::create_directories(root / "elsewhere/deep");
    fs::create_directory_symlink(root / "theme/languages", root / "elsewhere/deep/lang");
    TestSupport::writeFile(root / "theme/languages/uk.po", "");
    EXPECT_EQ(SourceDefaults::projectFolder(root / "theme/languages/uk.po"), root / "theme");
    // Reached through a link, the folder above the link is the project, not the link's target's parent.
    EXPECT_EQ(SourceDefaults::projectFolder(root / "elsewhere/deep/lang/uk.po"), root / "elsewhere/deep");
}

TEST(SourceDefaultsTest, SuggestedSettingsPointAtTheProjectAndKeepTheRest) {
    SourceSettings current;
    current.basePath = "somewhere";
    current.paths = {"a", "b"};
    current.keywords = {"t"};
    current.useDefaultKeywords = false;
    current.extensions = {"php"};
    current.charset = "latin1";
    SourceSettings s = SourceDefaults::suggestedSettings("/p/locale/uk/LC_MESSAGES/app.po", current);
    EXPECT_EQ(s.basePath, "../../..");
    EXPECT_EQ(s.paths, std::vector<std::string>{"."});
    EXPECT_EQ(s.excludedPaths, SourceDefaults::exclusions());
    EXPECT_EQ(s.keywords, current.keywords);
    EXPECT_FALSE(s.useDefaultKeywords);
    EXPECT_EQ(s.extensions, current.extensions);
    EXPECT_EQ(s.charset, "latin1");

    current.excludedPaths = {"build"};
    s = SourceDefaults::suggestedSettings("/p/languages/uk.po", current);
    EXPECT_EQ(s.basePath, "..");
    EXPECT_EQ(s.excludedPaths, std::vector<std::string>{"build"});
    EXPECT_EQ(SourceDefaults::suggestedSettings("/p/src/uk.po", current).basePath, ".");
}

TEST(SourceDefaultsTest, ExclusionsAndTranslationFolders) {
    EXPECT_EQ(SourceDefaults::exclusions(),
              (std::vector<std::string>{"node_modules", "vendor", "test", "tests", "**/*.min.js",
                                        "Gruntfile.js", "webpack.config.js"}));
    EXPECT_EQ(SourceDefaults::translationFolders().size(), 11u);
    EXPECT_TRUE(SourceDefaults::translationFolders().count("lc_messages"));
}
