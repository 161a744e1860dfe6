// The English table (po/en.po) against the sources: every tr() key has a sound translation.

#include "core/extraction/SourceExtractor.h"
#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

using namespace TestSupport;
using namespace VelaCore;

namespace {

std::filesystem::path englishCatalogFile() {
    return sourceDir() / "po" / "en.po";
}

POCatalog englishCatalog() {
    return POParser::parse(readFile(englishCatalogFile()));
}

// What our own extractor finds under the keyword tr in the program's sources. The settings are spelled out
// here rather than taken from the catalog's header, so that a header edit cannot narrow the check.
SourceExtractionResult extractedKeys() {
    SourceSettings settings(".", {"cli", "core", "app"}, {}, {"tr"}, false, {"*.cpp", "*.h"}, "UTF-8");
    return SourceExtractor::extract(settings, sourceDir() / "keys.pot");
}

// Placeholder index → kind ("lld", "@"), the positional forms counted at their position.
std::map<int, std::string> placeholders(const std::string &text) {
    static const std::regex pattern(R"(%(?:(\d+)\$)?(lld|@)|%%)");
    std::map<int, std::string> out;
    int next = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it) {
        const auto &m = *it;
        if (m.str() == "%%")
            continue;
        int index = m[1].matched ? std::stoi(m[1].str()) - 1 : next++;
        out[index] = m[2].str();
    }
    return out;
}

} // namespace

TEST(EnglishCatalogTest, EveryTrKeyInTheSourcesHasAnEnglishTranslation) {
    const POCatalog catalog = englishCatalog();
    const SourceExtractionResult found = extractedKeys();
    // Only tr's own definitions pass a key that is not a literal.
    for (const std::string &warning : found.warnings)
        EXPECT_EQ(warning.rfind("core/text/Localization.h:", 0), 0u)
            << "a tr() call whose key the extractor cannot read: " << warning;
    bool sawKnownKey = false;
    for (const POEntry &key : found.entries) {
        sawKnownKey = sawKnownKey || key.msgid == "Вкажіть хоча б один .po файл.";
        auto entry = catalog.entry(key.msgid, false);
        std::string where = key.references.empty() ? std::string() : key.references.front();
        EXPECT_TRUE(entry && entry->hasTranslation() && !entry->isFuzzy())
            << "po/en.po lacks a translation of the key at " << where << ": \"" << key.msgid << "\"";
    }
    EXPECT_TRUE(sawKnownKey) << "the extraction missed the command-line tool's keys";
}

TEST(EnglishCatalogTest, TranslationsKeepTheKeysPlaceholders) {
    // tr() fills "%lld" and "%@" in order: a translation that moves one must use the positional form.
    for (const POEntry &entry : englishCatalog().entries) {
        if (entry.isHeader())
            continue;
        EXPECT_EQ(placeholders(entry.translation()), placeholders(entry.msgid)) << entry.msgid;
    }
}

TEST(EnglishCatalogTest, GnuMsgfmtAcceptsTheCatalogWithoutComplaint) {
    if (!hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    auto r = run("msgfmt -c -o /dev/null " + shellQuote(englishCatalogFile().string()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}
