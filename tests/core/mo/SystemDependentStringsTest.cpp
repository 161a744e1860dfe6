#include "core/mo/SystemDependentStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VelaCore;

namespace {

std::vector<std::string> partsOf(std::string_view format, bool translated) {
    std::vector<std::string> out;
    for (auto part : SystemDependentStrings::find(format, translated))
        out.emplace_back(format.substr(part.begin, part.end - part.begin));
    return out;
}

POEntry flagged(std::vector<std::string> flags, std::string msgid, std::vector<std::string> forms) {
    POEntry e;
    e.flags = std::move(flags);
    e.msgid = std::move(msgid);
    e.translations = std::move(forms);
    return e;
}

} // namespace

// The byte-for-byte comparison with msgfmt covers the rules at large (MOCompilerTest); these cases pin the
// ones that decide whether a message is system-dependent at all.
TEST(SystemDependentStringsTest, FindsMacrosAndTheDigitsFlagOnlyInValidFormats) {
    struct Case {
        const char *format;
        bool translated;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"%s:%<PRIuMAX>: %<PRIdLEAST16>", false, {"<PRIuMAX>", "<PRIdLEAST16>"}},
        {"%2$s %1$-5<PRIx64>", false, {"<PRIx64>"}},
        {"%Id %'I5<PRIuMAX>", true, {"I", "I", "<PRIuMAX>"}},
        {"%Id", false, {}},                   // the flag belongs to translations only
        {"100% %<PRIuMAX>", false, {}},       // "% %" is one directive: the macro is plain text
        {"%2$s %<PRIuMAX>", false, {}},       // numbered and unnumbered arguments mixed
        {"%1$u %1$<PRIu32> %2$d", false, {}}, // one argument, two types
        {"%<PRIuMAX", false, {}},
        {"%<PRIuMAX>%<PRIu128>", false, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(partsOf(c.format, c.translated), c.parts) << c.format;
}

TEST(SystemDependentStringsTest, MessagesCutAtTheKeyAndTheJoinedForms) {
    POEntry e = flagged({"fuzzy", "c-format"}, "%<PRIuMAX> file", {"%<PRIuMAX> plik", "pliki %Id"});
    e.context = "ctx";
    e.msgidPlural = "%<PRIuMAX> files";
    auto m = SystemDependentStrings::message(e);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->original, std::string("ctx\x04%<PRIuMAX> file\0%<PRIuMAX> files\0", 37));
    EXPECT_EQ(m->originalParts, (std::vector<SystemDependentStrings::Interval>{{5, 14}}));
    EXPECT_EQ(m->translation, std::string("%<PRIuMAX> plik\0pliki %Id\0", 26));
    EXPECT_EQ(m->translationParts, (std::vector<SystemDependentStrings::Interval>{{1, 10}, {23, 24}}));

    EXPECT_FALSE(SystemDependentStrings::message(flagged({"no-c-format"}, "%<PRIuMAX>", {"%<PRIuMAX>"})));
    EXPECT_FALSE(SystemDependentStrings::message(flagged({"c-format"}, "%lu", {"%lu"})));
}
