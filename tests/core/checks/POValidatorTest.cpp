/*
 * Pins down what POValidator reports for entries, headers and whole catalogs: the exact messages,
 * their order, and how findings become an entry's status and a catalog's statistics. Most tests
 * are tables of cases, where makeEntry turns a short EntrySpec into a POEntry and show prints the
 * findings on failure. Some tests also write PO files with quote and compare the verdicts with
 * those of msgfmt -c, if it is installed. Others demand equal findings from several threads, from
 * ranges split among workers, and from rechecking single entries after edits.
 */
#include "core/checks/POValidator.h"

#include "core/po/POParser.h"

#include "tests/support/LargeCatalog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

using namespace VelaCore;
using Severity = ValidationIssue::Severity;
using Kind = ValidationIssue::Kind;
using std::nullopt;

namespace {

// The tables fill this by position, so the order of the members is part of every brace list below:
// a member added in the middle would shift flags, plural and context in existing cases. Members
// with a default may be left off at the end of a list.
struct EntrySpec {
    std::string msgid;
    std::vector<std::string> translations;
    std::vector<std::string> flags = {};
    std::optional<std::string> msgidPlural = nullopt;
    // nullopt means no msgctxt at all, while an empty string is a context that happens to be
    // empty. The two give different keys, and an empty msgid with an empty context is an ordinary
    // entry, not the header.
    std::optional<std::string> context = nullopt;
    bool obsolete = false;
    std::optional<std::string> domain = nullopt;
};

// The id stays as POEntry sets it up. The catalog tests use it as the key of CatalogIssues, so
// they read it from the entries stored in the catalog under test.
POEntry makeEntry(const EntrySpec &s) {
    POEntry e;
    e.msgid = s.msgid;
    e.translations = s.translations;
    e.flags = s.flags;
    e.msgidPlural = s.msgidPlural;
    e.context = s.context;
    e.isObsolete = s.obsolete;
    e.domain = s.domain;
    return e;
}

// A header is the entry with an empty msgid and no context; its fields are the lines of the
// translation. The text passed in therefore has real line feeds, not PO escapes.
POEntry headerEntry(std::string text) {
    POEntry e;
    e.translations = {std::move(text)};
    return e;
}

std::string show(const std::vector<ValidationIssue> &issues) {
    std::string out;
    for (const auto &i : issues)
        out += "\n  " + i.id();
    return out;
}

// A PO string literal for `text`.
std::string quote(std::string_view text) {
    std::string out = "\"";
    // The unsigned type matters: where char is signed, the bytes of Cyrillic letters would be
    // negative, compare below 0x20 and be written as octal escapes.
    for (unsigned char c : text) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // Three octal digits are the most a PO escape takes, so a digit that follows is not
            // drawn into it: byte 4 followed by "1" becomes \0041, read back as byte 4 and "1".
            // The buffer needs five bytes, the backslash, three digits and the final NUL.
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\%03o", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Decoded header text for headerEntry. The formula gives form 0 to 1 and 21, form 1 to 3, and form
// 2 to 5 and 11; 11 misses form 0 because of the n%100 test.
const char *const ukHeader =
    "Language: uk\nContent-Type: text/plain; charset=UTF-8\n"
    "Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
    "(n%100<10 || n%100>=20) ? 1 : 2);\n";

} // namespace

// Compares whole vectors, so severity, kind, wording, order and number of findings are all fixed.
// A message changed in the validator has to be changed here as well.
TEST(POValidatorTest, EntryChecksGiveTheExactMessagesInOrder) {
    // Shared by the rows on characters that cannot go into an MO file. Those rows need care in
    // C++: the text with a NUL is built with an explicit length, since a plain literal would end
    // at the NUL, and the literal after \x04 is split, since "b" is a hexadecimal digit and would
    // join the escape.
    const std::string leftOutOfMO =
        "Запис містить символ U+0000 або U+0004, який неможливо записати в MO: під "
        "час компіляції запис пропускається.";
    struct Case {
        const char *what;
        EntrySpec entry;
        // Zero is treated as one expected form: the row with two forms and nplurals 0 is told that
        // 2 does not match 1. The count is looked at just for entries with a msgid_plural; three
        // translations without one bring no finding.
        std::int64_t nplurals;
        // Findings of one form run from placeholders to line feeds at the ends, then the line feed
        // count, then outer blanks. For "%d\n" translated as "x" that makes four: the missing %d,
        // the missing final line feed, 1 against 0 line feeds, and the differing blanks.
        std::vector<ValidationIssue> expected;
    };
    // In plural entries the messages name the form, counted from 0, and quote the source it was
    // compared with. With "One file" and "%d files", a form 2 holding %s is reported against %d
    // from msgid_plural. In the row with msgid "%s file", form 0 holding %d is reported against
    // msgid. Obsolete and fuzzy rows expect nothing although their line feeds differ, which shows
    // that such entries skip these checks.
    const std::vector<Case> cases = {
        {"obsolete", {"a\n", {"b"}, {}, nullopt, nullopt, true}, 2, {}},
        {"fuzzy", {"a\n", {"b"}, {"FUZZY"}}, 2, {}},
        {"header-like", {"", {"b"}}, 2, {}},
        {"untranslated", {"\na", {"", ""}, {}, "p"}, 2, {}},
        {"empty msgid with a context is checked",
         {"", {" x"}, {}, nullopt, ""},
         2,
         {{Severity::warning, Kind::whitespace,
           "Пробіли на початку або в кінці перекладу відрізняються від оригіналу."}}},
        {"too many forms",
         {"a", {"x", "y", "z"}, {}, "b"},
         2,
         {{Severity::warning, Kind::plural, "Кількість форм (3) не збігається з nplurals (2)."}}},
        {"unfilled form",
         {"a", {"один", ""}, {}, "b"},
         2,
         {{Severity::warning, Kind::plural, "Заповнено 1 з 2 форм множини."}}},
        {"nplurals 1 expects one form", {"a", {"x"}, {}, "b"}, 1, {}},
        {"nplurals 0 expects one form",
         {"a", {"x", "y"}, {}, "b"},
         0,
         {{Severity::warning, Kind::plural, "Кількість форм (2) не збігається з nplurals (1)."}}},
        {"no plural issue without msgid_plural", {"a", {"x", "y", "z"}}, 2, {}},
        {"c-format mismatch",
         {"%d files", {"%s файлів"}, {"c-format"}},
         2,
         {{Severity::error, Kind::format, "Специфікатори формату не збігаються: оригінал %d, переклад %s."}}},
        {"no format flag", {"%d files", {"%s файлів"}}, 2, {}},
        {"c-format cancelled by no-c-format",
         {"%d files", {"%s файлів"}, {"c-format", "no-c-format"}},
         2,
         {}},
        {"flag case ignored",
         {"%d", {"x"}, {"C-Format"}},
         2,
         {{Severity::error, Kind::format, "У перекладі відсутні специфікатори формату (%d)."}}},
        {"extra placeholder",
         {"x", {"%s і %1$d"}, {"c-format"}},
         2,
         {{Severity::error, Kind::format,
           "У перекладі є специфікатори формату (%1$d, %s), яких немає в оригіналі."}}},
        {"plural forms agree with either source",
         {"One file", {"Один файл", "%d файли", "файлів"}, {"c-format"}, "%d files"},
         3,
         {}},
        {"plural form reported against msgid_plural",
         {"One file", {"Один файл", "%d файли", "%s файлів"}, {"c-format"}, "%d files"},
         3,
         {{Severity::error, Kind::format,
           "Форма 2: Специфікатори формату не збігаються: оригінал %d, переклад %s."}}},
        {"form 0 reported against msgid",
         {"%s file", {"%d файл", "%s файли"}, {"c-format"}, "%s files"},
         2,
         {{Severity::error, Kind::format,
           "Форма 0: Специфікатори формату не збігаються: оригінал %s, переклад %d."}}},
        {"python named against unnamed",
         {"%(name)s", {"%s"}, {"python-format"}},
         2,
         {{Severity::error, Kind::format,
           "Специфікатори формату не збігаються: оригінал %(name)s, переклад %s."}}},
        {"python d and i agree", {"%(n)d", {"%(n)i"}, {"python-format"}}, 2, {}},
        {"python d and s disagree",
         {"%(n)d", {"%(n)s"}, {"python-format"}},
         2,
         {{Severity::error, Kind::format,
           "Специфікатори формату не збігаються: оригінал %(n)d, переклад %(n)s."}}},
        {"java reordered", {"{0} of {1}", {"{1} з {0}"}, {"java-format"}}, 2, {}},
        {"java type differs",
         {"{0,number}", {"{0}"}, {"java-format"}},
         2,
         {{Severity::error, Kind::format,
           "Специфікатори формату не збігаються: оригінал {0,number}, переклад {0}."}}},
        {"java quoted placeholder is none",
         {"{0}", {"'{0}'"}, {"java-format"}},
         2,
         {{Severity::error, Kind::format, "У перекладі відсутні специфікатори формату ({0})."}}},
        {"php positional and plain agree", {"%1$s", {"%s"}, {"php-format"}}, 2, {}},
        {"php with python uses the printf finder in Python mode",
         {"%(a)s", {"%(a)r"}, {"php-format", "python-format"}},
         2,
         {}},
        {"leading newline in the source",
         {"\nHello", {"Привіт"}},
         2,
         {{Severity::error, Kind::newline, "Оригінал починається з перенесення рядка, а переклад — ні."},
          {Severity::warning, Kind::newline,
           "Кількість перенесень рядка відрізняється: в оригіналі 1, у перекладі 0."},
          {Severity::warning, Kind::whitespace,
           "Пробіли на початку або в кінці перекладу відрізняються від оригіналу."}}},
        {"leading newline in the translation only",
         {"Hello", {"\nПривіт"}},
         2,
         {{Severity::error, Kind::newline, "Переклад починається з перенесення рядка, а оригінал — ні."},
          {Severity::warning, Kind::newline,
           "Кількість перенесень рядка відрізняється: в оригіналі 0, у перекладі 1."},
          {Severity::warning, Kind::whitespace,
           "Пробіли на початку або в кінці перекладу відрізняються від оригіналу."}}},
        {"trailing newlines",
         {"Hello\n", {"Привіт"}, {}, "Hellos", nullopt},
         1,
         {{Severity::error, Kind::newline,
           "Форма 0: Оригінал закінчується перенесенням рядка, а переклад — ні."},
          {Severity::warning, Kind::newline,
           "Форма 0: Кількість перенесень рядка відрізняється: в оригіналі 1, у перекладі 0."},
          {Severity::warning, Kind::whitespace,
           "Форма 0: Пробіли на початку або в кінці перекладу відрізняються від оригіналу."}}},
        {"trailing newline in the translation only",
         {"Hello", {"Привіт\n"}},
         2,
         {{Severity::error, Kind::newline, "Переклад закінчується перенесенням рядка, а оригінал — ні."},
          {Severity::warning, Kind::newline,
           "Кількість перенесень рядка відрізняється: в оригіналі 0, у перекладі 1."},
          {Severity::warning, Kind::whitespace,
           "Пробіли на початку або в кінці перекладу відрізняються від оригіналу."}}},
        {"a final CR LF is a line feed at the end but not counted",
         {"a\n", {"б\r\n"}},
         2,
         {{Severity::warning, Kind::newline,
           "Кількість перенесень рядка відрізняється: в оригіналі 1, у перекладі 0."}}},
        {"no-break space at the end is white", {"Save ", {"Зберегти\u00A0"}}, 2, {}},
        {"a space carrying a combining mark is a white character",
         {"x", {"y \u0301"}},
         2,
         {{Severity::warning, Kind::whitespace,
           "Пробіли на початку або в кінці перекладу відрізняються від оригіналу."}}},
        {"format issue comes before the newline issues of its form",
         {"%d\n", {"x"}, {"c-format"}},
         2,
         {{Severity::error, Kind::format, "У перекладі відсутні специфікатори формату (%d)."},
          {Severity::error, Kind::newline, "Оригінал закінчується перенесенням рядка, а переклад — ні."},
          {Severity::warning, Kind::newline,
           "Кількість перенесень рядка відрізняється: в оригіналі 1, у перекладі 0."},
          {Severity::warning, Kind::whitespace,
           "Пробіли на початку або в кінці перекладу відрізняються від оригіналу."}}},
        {"a NUL in a translation keeps the entry out of the MO",
         {"a", {std::string("x\0y", 3)}},
         2,
         {{Severity::error, Kind::other, leftOutOfMO}}},
        {"so does U+0004 in the msgid",
         {"a\x04"
          "b",
          {"x"}},
         2,
         {{Severity::error, Kind::other, leftOutOfMO}}},
        {"U+0004 in a translation is written", {"a", {"x\x04"}}, 2, {}},
        {"a NUL behind an empty first form leaves the entry untranslated in the MO, not lost",
         {"a", {"", std::string("\0", 1)}, {}, "p"},
         2,
         {{Severity::warning, Kind::plural, "Заповнено 1 з 2 форм множини."}}},
    };
    for (const auto &c : cases) {
        // Built from the bare count, with no plural formula behind it. What the formula adds,
        // forms that stand for one number alone, has its own test further down.
        auto found = POValidator::issues(makeEntry(c.entry), POValidator::PluralForms(c.nplurals));
        EXPECT_EQ(found, c.expected) << c.what << "\nfound:" << show(found)
                                     << "\nexpected:" << show(c.expected);
    }
}

// Placeholders are compared as arguments with a type, not as text. Position, repeated use, length
// modifier and language flag all decide whether two texts agree.
TEST(POValidatorTest, ArgumentTypesFollowTheModeAndLengthModifiers) {
    struct Case {
        std::string flag, source, translation;
        // True when no placeholder error is expected. Other findings, such as blanks that differ,
        // do not count here.
        bool agree;
    };
    // "%*d" agrees with "%d %d" because the star reads argument 1 as an integer and d then reads
    // argument 2. "%1$s, %1$s" agrees with "%1$s" since both use one argument of one type.
    // Swapping "%s %d" to "%d %s" fails, as argument 1 turns from a string into a number, while
    // the numbered swap keeps each type with its argument.
    const std::vector<Case> cases = {
        {"c-format", "%s %d", "%d %s", false},
        {"c-format", "%1$s %2$d", "%2$d %1$s", true},
        {"c-format", "%s", "%s %s", false},
        {"c-format", "%1$s, %1$s", "%1$s", true},
        {"c-format", "%1$s, %1$d", "%1$s", false}, // one argument, two types
        {"c-format", "%d", "%i", true},
        {"c-format", "%x", "%u", true},
        {"c-format", "%d", "%u", false},
        {"c-format", "%ld", "%d", false},
        {"python-format", "%ld", "%d", true}, // length modifiers are cleared without c-format
        {"c-format", "%lf", "%f", true},
        {"c-format", "%Lf", "%f", false},
        {"c-format", "%lld", "%ld", false},
        {"c-format", "%*d", "%d %d", true}, // the "*" takes argument 1
        {"c-format", "%.*f", "%d %f", true},
        {"c-format", "%s", "%S", false},
        {"c-format", "%@", "%@", true},
        {"objc-format", "%ld", "%lu", false},
        {"python-format", "%s", "%r", true},
        {"python-format", "%d", "%x", true},
        {"python-format", "%(a)s %(b)d", "%(b)i %(a)r", true},
        {"php-format", "%b", "%d", true},
        {"php-format", "%s", "%d", false},
        {"php-format", "%e", "%F", true},
        {"java-format", "{0,date}", "{0,time}", true},
        {"java-format", "{0,number}", "{0,choice,0#a|1#b}", true},
        {"java-format", "{0} {0}", "{0}", true},
    };
    for (const auto &c : cases) {
        auto found = POValidator::issues(makeEntry({c.source, {c.translation}, {c.flag}}),
                                         POValidator::PluralForms(2));
        // Looking at the first finding is enough: the entry has a single form and no msgid_plural,
        // so no plural finding comes ahead, and a placeholder finding precedes the line feed and
        // blank findings of its form.
        bool formatError = !found.empty() && found.front().kind == Kind::format;
        EXPECT_EQ(!formatError, c.agree)
            << c.flag << ": " << c.source << " / " << c.translation << show(found);
    }
}

// GNU msgfmt -c decides the same wherever the checks do not deliberately differ.
TEST(POValidatorTest, FormatChecksAgreeWithMsgfmt) {
    // Skipping keeps the suite usable on machines without gettext; the expected messages are still
    // covered by the tables above.
    if (!TestSupport::hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    struct Case {
        std::string flag, msgid;
        std::optional<std::string> msgidPlural;
        // One string for a singular entry, one for each form when msgidPlural is set. The header
        // used below has two plural forms, so plural rows give two.
        std::vector<std::string> msgstr;
        // Set where the checks differ from GNU on purpose; says why.
        const char *differs = nullptr;
    };
    const std::vector<Case> cases = {
        {"c-format", "%d files", nullopt, {"%d файлів"}},
        {"c-format", "%d files", nullopt, {"%s файлів"}},
        {"c-format", "%s of %s", nullopt, {"%2$s з %1$s"}},
        {"c-format", "%s of %d", nullopt, {"%2$d з %1$s"}},
        {"c-format", "%s of %d", nullopt, {"%2$s з %1$d"}},
        {"c-format", "%s", nullopt, {"немає"}},
        {"c-format", "none", nullopt, {"%s"}},
        {"c-format", "%ld", nullopt, {"%d"}},
        {"c-format", "%lu", nullopt, {"%ld"}},
        {"c-format", "%d", nullopt, {"%i"}},
        {"c-format", "%x", nullopt, {"%u"}},
        {"c-format", "%lf", nullopt, {"%f"}},
        {"c-format", "%*d", nullopt, {"%*d"}},
        {"c-format", "%*d", nullopt, {"%d"}},
        {"c-format", "%.*s", nullopt, {"%.*s"}},
        {"c-format", "%5.2f%%", nullopt, {"%.1f %%"}},
        {"c-format", "%s %s", nullopt, {"%s"}},
        {"c-format", "%c", nullopt, {"%d"}},
        {"c-format", "%d", nullopt, {"%u"}},
        {"c-format", "%s %s", nullopt, {"%1$s %2$s"}},
        {"c-format",
         "%1$s",
         nullopt,
         {"%1$s %s"},
         "only the arguments are compared, so numbered and unnumbered placeholders may mix; GNU refuses "
         "that"},
        {"c-format", "%zu", nullopt, {"%lu"}},
        {"c-format", "%hhd", nullopt, {"%d"}},
        {"c-format", "%jd", nullopt, {"%lld"}},
        {"c-format", "%5s", nullopt, {"%-10s"}},
        {"c-format", "%s %s", nullopt, {"%2$s"}},
        {"c-format", "%d item", "%d items", {"%d елемент", "%d елементи"}},
        {"c-format", "%d item", "%d items", {"%d елемент", "%s елементи"}},
        {"c-format", "One item", "%d items", {"Один елемент", "%d елементи"}},
        // Form 0 stands for n = 1 alone.
        {"c-format", "%d item", "%d items", {"один елемент", "%d елементи"}},
        {"c-format", "%d item", "%d items", {"%d елемент", "елементи"}},
        // glibc's "I" flag (the locale's digits).
        {"c-format", "%d", nullopt, {"%Id"}},
        {"c-format", "%d", nullopt, {"%Is"}},
        {"c-format", "%Id", nullopt, {"%d"}},
        {"c-format", "%Id", nullopt, {"%Id"}},
        {"c-format", "%5.2f", nullopt, {"%I5.2f"}},
        {"c-format", "%ld", nullopt, {"%Ild"}},
        {"c-format", "%ld", nullopt, {"%Id"}},
        {"c-format", "%d", nullopt, {"%'I-5d"}},
        {"c-format", "%s of %d", nullopt, {"%2$Id з %1$s"}},
        {"c-format", "%s of %d", nullopt, {"%2$Is з %1$d"}},
        {"c-format", "%*d", nullopt, {"%I*d"}},
        {"c-format", "%d", nullopt, {"%I*d"}},
        {"c-format", "%d%%", nullopt, {"%I%"}},
        {"c-format", "%d item", "%d items", {"%Id елемент", "%Id елементи"}},
        {"c-format", "%d item", "%d items", {"%Id елемент", "%Is елементи"}},
        {"c-format",
         "%Id",
         nullopt,
         {"%s"},
         "GNU takes \"I\" in translations only, so a msgid with it is no format string to GNU and goes "
         "unchecked; here it is a flag on both sides"},
        // A "." without digits is a precision of zero, and a literal percent sign starts no placeholder.
        {"c-format", "'%s' is too long", nullopt, {"«%.s» задовге"}},
        {"c-format", "%.d", nullopt, {"%d"}},
        {"c-format", "%.s", nullopt, {"немає"}},
        {"c-format", "%%(body) does not take arguments", nullopt, {"%%(body) не бере аргументів"}},
        {"c-format", "%%(end) is missing after %s", nullopt, {"%s: бракує %%(end)"}},
        {"python-format", "%%(a)s and %(b)s", nullopt, {"%(b)s і %%(c)s"}},
        {"python-format", "%%(a)s and %(b)s", nullopt, {"%(b)s і %(a)s"}},
        {"objc-format", "%d", nullopt, {"%Id"}},
        {"javascript-format", "%d", nullopt, {"%Id"}},
        {"python-format", "%d", nullopt, {"%Id"}},
        {"python-format", "%d", nullopt, {"%I*d"}},
        {"python-format", "%(n)d", nullopt, {"%(n)Id"}},
        {"python-format", "%(name)s", nullopt, {"%(name)s"}},
        {"python-format", "%(name)s", nullopt, {"%s"}},
        {"python-format", "%(n)d", nullopt, {"%(n)i"}},
        {"python-format", "%(n)d", nullopt, {"%(n)s"}},
        {"python-format", "%(a)s %(b)s", nullopt, {"%(b)s %(a)s"}},
        {"python-format", "%(a)s %(b)s", nullopt, {"%(a)s"}},
        {"python-format", "%(a)s", nullopt, {"%(a)s %s"}},
        {"python-format", "%d%%", nullopt, {"%d %%"}},
        {"python-format", "%s %d", nullopt, {"%d %s"}},
        {"python-format", "%s", nullopt, {"%r"}},
        {"php-format", "%s", nullopt, {"%s"}},
        {"php-format", "%1$s", nullopt, {"%s"}},
        {"php-format", "%s %d", nullopt, {"%2$d %1$s"}},
        {"php-format", "%s %d", nullopt, {"%d %s"}},
        {"php-format", "%d", nullopt, {"немає"}},
        {"php-format", "%'.10d", nullopt, {"%d"}},
        {"java-format", "{0} of {1}", nullopt, {"{1} з {0}"}},
        {"java-format", "{0}", nullopt, {"'{0}'"}},
        {"java-format", "{0} file", nullopt, {"{1} файл"}},
        {"java-format", "{0,number}", nullopt, {"{0}"}},
        {"c-format", "\nHello", nullopt, {"Привіт"}},
        {"c-format", "Hello\n", nullopt, {"Привіт"}},
        {"c-format", "Hello", nullopt, {"Привіт\n"}},
        {"c-format", "Hello\n", nullopt, {"Привіт\n"}},
    };
    // One file name serves all rows: every round overwrites case.po and runs msgfmt on it before
    // the next round starts.
    TestSupport::TempDir dir;
    const std::string header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\nPlural-Forms: "
                               "nplurals=2; plural=n != 1;\\n\"\n";
    // Taken from the same header that msgfmt reads, so both sides know the formula. n != 1 is 0
    // for n = 1 alone, hence form 0 may drop its %d; form 1 covers all other numbers and may not.
    const auto plurals = POValidator::PluralForms::of(POParser::parseText(header));
    for (const auto &c : cases) {
        // The flag comment has to stand directly before its msgid, after a blank line that ends
        // the header entry. quote turns the line feeds of a case into escapes, so a msgid such as
        // "\nHello" remains one literal.
        std::string po = header + "\n#, " + c.flag + "\nmsgid " + quote(c.msgid) + "\n";
        if (c.msgidPlural) {
            po += "msgid_plural " + quote(*c.msgidPlural) + "\n";
            for (std::size_t i = 0; i < c.msgstr.size(); ++i)
                po += "msgstr[" + std::to_string(i) + "] " + quote(c.msgstr[i]) + "\n";
        } else {
            po += "msgstr " + quote(c.msgstr[0]) + "\n";
        }
        TestSupport::writeFile(dir / "case.po", po);
        // -c switches on the format and header checks, and the compiled output is thrown away
        // because just the verdict matters.
        auto gnu =
            TestSupport::run("msgfmt -c -o /dev/null " + TestSupport::shellQuote((dir / "case.po").string()));
        bool gnuAccepts = gnu.status == 0;

        auto found = POValidator::issues(makeEntry({c.msgid, c.msgstr, {c.flag}, c.msgidPlural}), plurals);
        // Warnings leave an entry accepted. They cover matters such as outer blanks or the number
        // of line feeds inside a text, on which this comparison does not rely.
        bool weAccept = true;
        for (const auto &issue : found)
            if (issue.severity == Severity::error)
                weAccept = false;
        // A row marked as different fails once the two sides agree, so an outdated reason cannot
        // stay in the table unnoticed.
        if (c.differs)
            EXPECT_NE(weAccept, gnuAccepts)
                << "expected to differ (" << c.differs << "): " << po << show(found);
        else
            EXPECT_EQ(weAccept, gnuAccepts) << po << gnu.err << show(found);
    }
}

// A form that the formula gives to one number alone may leave the number out ("no items", "one item"), as
// GNU msgfmt -c allows; it may still not add a placeholder or change one's type.
TEST(POValidatorTest, AFormForOneNumberMayLeaveOutItsPlaceholders) {
    const std::string header =
        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\nPlural-Forms: nplurals=6; "
        "plural=n==0 ? "
        "0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;\\n\"\n";
    const POCatalog headerOnly = POParser::parseText(header);
    const auto plurals = POValidator::PluralForms::of(headerOnly);
    // Form 0 is for n = 0, form 1 for n = 1 and form 2 for n = 2. Form 3 takes 3 to 10 and again
    // 103 to 110, form 4 takes 11 to 99 and so on, and form 5 is left with 100, 101, 102 and their
    // like. The first three thus have one number each.
    EXPECT_EQ(plurals.singleNumber, (std::vector<bool>{true, true, true, false, false, false}));
    const std::vector<std::string> all = {"%d 0", "%d 1", "%d 2", "%d 3", "%d 4", "%d 5"};
    // Copies the complete set and replaces one form, so a rejected row can be blamed on that form
    // alone.
    auto with = [&](std::size_t form, std::string text) {
        auto forms = all;
        forms[form] = std::move(text);
        return forms;
    };
    struct Case {
        std::vector<std::string> msgstr;
        bool accepted;
    };
    // Leaving %d out passes in forms 0 to 2 and fails in 3 and 5. The last rows use forms that
    // enjoy the exception and still fail: it excuses an absent argument, not an added %s or a %d
    // turned into %s or %u.
    const std::vector<Case> cases = {
        {all, true},
        {{"none", "one", "two", "%d 3", "%d 4", "%d 5"}, true},
        {with(3, "few"), false},
        {with(5, "many"), false},
        {with(0, "%d %s"), false}, // adds an argument
        {with(1, "%s"), false},    // changes its type
        {with(2, "%u"), false},
    };
    TestSupport::TempDir dir;
    for (const auto &c : cases) {
        const POEntry entry = makeEntry({"Opening %d Item", c.msgstr, {"c-format"}, "Opening %d Items"});
        const auto found = POValidator::issues(entry, plurals);
        // Accepted means free of errors, the same measure as in the comparison with msgfmt above.
        const bool accepted = std::none_of(
            found.begin(), found.end(), [](const auto &issue) { return issue.severity == Severity::error; });
        EXPECT_EQ(accepted, c.accepted) << show(found);
        // Goes on instead of skipping the test, so that our own verdicts are tested even without
        // msgfmt.
        if (!TestSupport::hasCommand("msgfmt"))
            continue;
        std::string po = header + "\n#, c-format\nmsgid " + quote(entry.msgid) + "\nmsgid_plural " +
                         quote(*entry.msgidPlural) + "\n";
        for (std::size_t i = 0; i < c.msgstr.size(); ++i)
            po += "msgstr[" + std::to_string(i) + "] " + quote(c.msgstr[i]) + "\n";
        TestSupport::writeFile(dir / "case.po", po);
        const auto gnu =
            TestSupport::run("msgfmt -c -o /dev/null " + TestSupport::shellQuote((dir / "case.po").string()));
        // Both sides are held to the expected value of the row, which also shows which of them
        // departs from it.
        EXPECT_EQ(gnu.status == 0, c.accepted) << po << gnu.err;
    }
    // A lone form stands for every n.
    const auto lone =
        POValidator::issues(makeEntry({"%d item", {"none"}, {"c-format"}, "%d items"}), plurals);
    // Searches all findings because a placeholder finding need not be the first: one form against
    // nplurals=6 is a mismatch of its own and is reported as a plural finding.
    EXPECT_TRUE(std::any_of(lone.begin(), lone.end(), [](const auto &issue) {
        return issue.kind == Kind::format;
    })) << show(lone);
}

// The rows fix an order of precedence: obsolete, error, untranslated, fuzzy, translated. An
// obsolete entry stays obsolete even with an error, and an error outweighs both an empty
// translation and the fuzzy flag.
TEST(POValidatorTest, StatusFollowsObsoleteErrorsTranslationAndFuzzy) {
    const ValidationIssue error{Severity::error, Kind::format, "x"};
    const ValidationIssue warning{Severity::warning, Kind::plural, "y"};
    struct Case {
        EntrySpec entry;
        // Handed to status as they are, not computed from the entry, which lets a row pair an
        // entry with findings it would not produce itself.
        std::vector<ValidationIssue> issues;
        EntryStatus expected;
    };
    // An empty list of translations and a list of empty forms both count as untranslated, ahead of
    // fuzzy. A single filled form is enough to leave that state: {"", "b"} with the flag is fuzzy.
    // Warnings do not change the result, and the spelling "Fuzzy" counts as the flag.
    const std::vector<Case> cases = {
        {{"a", {"b"}, {}, nullopt, nullopt, true}, {error}, EntryStatus::obsolete},
        {{"a", {""}, {"fuzzy"}}, {warning, error}, EntryStatus::error},
        {{"a", {"", ""}, {"fuzzy"}, "p"}, {}, EntryStatus::untranslated},
        {{"a", {}}, {}, EntryStatus::untranslated},
        {{"a", {"", "b"}, {"Fuzzy"}, "p"}, {warning}, EntryStatus::fuzzy},
        {{"a", {"b"}}, {warning}, EntryStatus::translated},
    };
    for (const auto &c : cases)
        EXPECT_EQ(POValidator::status(makeEntry(c.entry), c.issues), c.expected) << c.entry.msgid;
}

TEST(POValidatorTest, CatalogIssuesAddDuplicatesOfActiveEntries) {
    POCatalog catalog;
    // The expectations below refer to these entries by position. "Open" appears seven times, but
    // just two pairs share a key: 1 with 2, and 5 with 6 under "menu". Entry 3 is obsolete, entry
    // 4 belongs to another domain, and entry 7 has an empty context, which differs from having
    // none.
    catalog.entries = {
        headerEntry(ukHeader),
        makeEntry({"Open", {"Відкрити"}}),
        makeEntry({"Open", {"Відкрити\n"}, {"fuzzy"}}),
        makeEntry({"Open", {"x"}, {}, nullopt, nullopt, true}),
        makeEntry({"Open", {"y"}, {}, nullopt, nullopt, false, "other"}),
        makeEntry({"Open", {"a"}, {}, nullopt, "menu"}),
        makeEntry({"Open", {"b"}, {}, nullopt, "menu"}),
        makeEntry({"Open", {"c"}, {}, nullopt, ""}),
        makeEntry({"Close", {"Закрити "}}),
        makeEntry({"%d file", {"%d файл", "%d файли"}, {"c-format"}, "%d files"}),
    };
    const auto &e = catalog.entries;
    // The number at the end of the message counts the entries that share the key, this one
    // included.
    const ValidationIssue dup{Severity::error, Kind::duplicate,
                              "Дубльований ключ: цей msgid повторюється у файлі. Записів: 2."};
    const ValidationIssue dupContext{
        Severity::error, Kind::duplicate,
        "Дубльований ключ: цей msgid із msgctxt повторюється у файлі. Записів: 2."};
    const ValidationIssue whitespace{Severity::warning, Kind::whitespace,
                                     "Пробіли на початку або в кінці перекладу відрізняються від оригіналу."};
    // nplurals comes from the header: the two-form plural entry is one form short.
    const ValidationIssue forms{Severity::warning, Kind::plural,
                                "Кількість форм (2) не збігається з nplurals (3)."};

    // The result has no row for an entry without findings, so comparing whole maps also proves
    // that entries 0, 3, 4 and 7 are clear. Entry 2 is fuzzy: its stray line feed goes unreported,
    // yet it takes part in the search for duplicates.
    auto issues = POValidator::catalogIssues(catalog, false);
    EXPECT_EQ(issues, (CatalogIssues{{e[1].id, {dup}},
                                     {e[2].id, {dup}},
                                     {e[5].id, {dupContext}},
                                     {e[6].id, {dupContext}},
                                     {e[8].id, {whitespace}},
                                     {e[9].id, {forms}}}));
    // A fuzzy duplicate is in error.
    EXPECT_EQ(POValidator::status(e[2], issues.at(e[2].id)), EntryStatus::error);

    // A template has only the duplicates, as warnings.
    auto templateIssues = POValidator::catalogIssues(catalog, true);
    // Takes its argument by value, so dup and dupContext keep their error severity for the
    // expectations above and below.
    auto asWarning = [](ValidationIssue i) {
        i.severity = Severity::warning;
        return i;
    };
    EXPECT_EQ(templateIssues, (CatalogIssues{{e[1].id, {asWarning(dup)}},
                                             {e[2].id, {asWarning(dup)}},
                                             {e[5].id, {asWarning(dupContext)}},
                                             {e[6].id, {asWarning(dupContext)}}}));

    auto stats = catalog.stats(issues);
    // Findings change just the error count. Four entries hold a duplicate error; entries 8 and 9
    // hold warnings and add nothing, and the other numbers stay those of baseStats.
    auto expected = catalog.baseStats();
    expected.errors = 4;
    EXPECT_EQ(stats, expected);
}

TEST(POValidatorTest, StatisticsCountEntriesInErrorOnce) {
    POCatalog catalog;
    catalog.entries = {
        headerEntry("Language: uk\n"),
        makeEntry({"a", {"b"}}),
        makeEntry({"c", {"d"}}),
        makeEntry({"e", {"f"}}),
        makeEntry({"g", {"h"}, {}, nullopt, nullopt, true}),
    };
    const auto &e = catalog.entries;
    const ValidationIssue error{Severity::error, Kind::format, "x"};
    const ValidationIssue warning{Severity::warning, Kind::newline, "y"};
    // Entry 3 is absent from the map, which stands for an entry with no findings.
    CatalogIssues issues = {
        {e[0].id, {error}},        // header-like: not counted
        {e[1].id, {error, error}}, // counted once
        {e[2].id, {warning}},
        {e[4].id, {error}}, // obsolete: not counted
    };
    auto stats = catalog.stats(issues);
    EXPECT_EQ(stats.errors, 1);
    // The header and the obsolete entry are outside the total. All three remaining entries count
    // as translated, entry 1 included: an error is counted beside the translation, it does not
    // take its place.
    EXPECT_EQ(stats.total, 3);
    EXPECT_EQ(stats.translated, 3);
    EXPECT_EQ(stats.obsolete, 1);
}

TEST(POValidatorTest, HeaderChecks) {
    // Serves as the sole reason to ask for Plural-Forms: without an entry that has plural forms, a
    // header lacking that field draws no warning.
    const POEntry pluralEntry = makeEntry({"file", {"файл", "файли"}, {}, "files"});
    struct Case {
        const char *what;
        std::optional<std::string> header; // absent: no header entry
        bool withPluralEntry;
        // Templates are excused from naming a language or a UTF-8 charset, and a broken formula in
        // one is passed over; a missing Plural-Forms is still reported.
        bool isTemplate;
        std::vector<ValidationIssue> expected;
    };
    auto warning = [](std::string m) {
        return ValidationIssue{Severity::warning, Kind::header, std::move(m)};
    };
    // A separate helper because faults in the plural formula are errors, while absent fields are
    // warnings and a foreign charset is mere information.
    auto error = [](std::string m) { return ValidationIssue{Severity::error, Kind::header, std::move(m)}; };
    const std::string noLanguage = "У заголовку не вказано мову перекладу (Language).";
    const std::string noPluralForms = "Є записи з формами множини, але заголовок не містить Plural-Forms.";
    // The formula is tried out with numbers, and the message names the first n that fails. n%10
    // with nplurals=3 gives 0, 1 and 2 for the first three numbers and then 3 for n = 3, one past
    // the last form. n%0 already fails at n = 0. Without a header entry there is one warning and
    // no further finding, even with plural entries present.
    const std::vector<Case> cases = {
        {"no header entry",
         nullopt,
         true,
         false,
         {warning("Файл не містить заголовка (msgid \"\"). Він буде створений під час збереження.")}},
        {"complete", std::string(ukHeader), true, false, {}},
        {"empty language and no Plural-Forms",
         "Language: \nContent-Type: text/plain; charset=utf8\n",
         true,
         false,
         {warning(noLanguage), warning(noPluralForms)}},
        {"template gets only the Plural-Forms warning",
         "Content-Type: text/plain; charset=ISO-8859-1\n",
         true,
         true,
         {warning(noPluralForms)}},
        {"template with a broken expression", "Plural-Forms: nplurals=0; plural=0\n", false, true, {}},
        {"other charset",
         "Language: uk\nContent-Type: text/plain; charset=ISO-8859-1\n",
         false,
         false,
         {{Severity::info, Kind::header,
           "Заголовок оголошує кодування ISO-8859-1. Під час збереження файл буде перекодовано в UTF-8."}}},
        {"charset spelled Utf-8",
         "Language: uk\nContent-Type: text/plain; charset=Utf-8\n",
         false,
         false,
         {}},
        {"index out of range",
         "Language: uk\nPlural-Forms: nplurals=3; plural=n%10\n",
         false,
         false,
         {error("Plural-Forms для n=3 повертає форму 3, хоча nplurals=3.")}},
        {"division by zero",
         "Language: uk\nPlural-Forms: nplurals=2; plural=n%0\n",
         false,
         false,
         {error("Plural-Forms для n=0 ділить на нуль.")}},
        {"nplurals 0",
         "Language: uk\nPlural-Forms: nplurals=0; plural=0\n",
         true,
         false,
         {error("Некоректне значення nplurals у Plural-Forms.")}},
        {"nplurals missing",
         "Language: uk\nPlural-Forms: plural=n!=1\n",
         false,
         false,
         {error("Некоректне значення nplurals у Plural-Forms.")}},
        {"truncated expression",
         "Language: uk\nPlural-Forms: nplurals=2; plural=n>\n",
         false,
         false,
         {error("Некоректний вираз у Plural-Forms: Вираз plural обірвано.")}},
        // The gate reads the first nplurals, the expression the last one.
        {"two nplurals parts",
         "Language: uk\nPlural-Forms: nplurals=2; nplurals=0; plural=n!=1\n",
         false,
         false,
         {error("Некоректний вираз у Plural-Forms: nplurals має бути цілим числом від 1 до 1000.")}},
    };
    for (const auto &c : cases) {
        POCatalog catalog;
        if (c.header)
            catalog.entries.push_back(headerEntry(*c.header));
        // Added in every case, so that the row without a header still has a catalog with an entry
        // in it. The header, when there is one, comes first.
        catalog.entries.push_back(makeEntry({"a", {"b"}}));
        if (c.withPluralEntry)
            catalog.entries.push_back(pluralEntry);
        auto found = POValidator::headerIssues(catalog, c.isTemplate);
        EXPECT_EQ(found, c.expected) << c.what << "\nfound:" << show(found)
                                     << "\nexpected:" << show(c.expected);
    }
}

TEST(POValidatorTest, CatalogIssuesAreTheSameFromSeveralThreads) {
    POCatalog catalog;
    catalog.entries.push_back(headerEntry(ukHeader));
    for (int i = 0; i < 2000; ++i) {
        // The numbers repeat from i = 1500 on, so 0 to 499 occur twice and bring duplicates on top
        // of the other findings.
        std::string n = std::to_string(i % 1500);
        // The three entries of a round exercise the C, Java and Python placeholder checks: a %s in
        // place of %d with a trailing blank, {1} in place of {0}, and a lost line feed in a plural
        // entry that has one form of three.
        catalog.entries.push_back(makeEntry({"%d item " + n, {"%s елемент " + n + " "}, {"c-format"}}));
        catalog.entries.push_back(makeEntry({"{0} of " + n, {"{1} з " + n}, {"java-format"}}));
        catalog.entries.push_back(
            makeEntry({"%(x)s " + n + "\n", {"%(x)s " + n}, {"python-format"}, "p" + n}));
    }
    // The threads run first, so they also race to compile the shared patterns.
    std::vector<CatalogIssues> results(4);
    std::vector<std::vector<ValidationIssue>> headers(results.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            results[t] = POValidator::catalogIssues(catalog, false);
            headers[t] = POValidator::headerIssues(catalog, false);
        });
    for (auto &t : threads)
        t.join();
    // Computed after all threads are joined: an earlier call on this thread would have compiled
    // the shared patterns already, and the threads would no longer meet at that point.
    const auto expected = POValidator::catalogIssues(catalog, false);
    // Without findings the comparisons below would hold trivially.
    ASSERT_FALSE(expected.empty());
    for (std::size_t t = 0; t < results.size(); ++t) {
        EXPECT_EQ(results[t], expected);
        EXPECT_EQ(headers[t], POValidator::headerIssues(catalog, false));
    }
}

TEST(POValidatorTest, RangesCheckedInParallelGiveTheOneThreadFindingsInEntryOrder) {
    const POCatalog catalog = TestSupport::largeVariedCatalog(5000);
    for (bool isTemplate : {false, true}) {
        // A single worker gives the reference order and content for the other counts.
        const auto serial = POValidator::detail::entryIssues(catalog, isTemplate, 1);
        ASSERT_GT(serial.size(), 500u);
        // Equal neighbours would pass this test, since neither is less than the other. A second
        // record for the same entry shows up below, where the map keyed by id must have as many
        // rows as there are records.
        EXPECT_TRUE(std::is_sorted(serial.begin(), serial.end(),
                                   [](const auto &a, const auto &b) { return a.index < b.index; }));
        // Duplicates are the findings that depend on entries elsewhere in the catalog, possibly in
        // a range another worker handles. Demanding plenty of them makes sure the comparison
        // reaches that part.
        std::size_t duplicates = 0;
        for (const auto &found : serial)
            duplicates += std::count_if(found.issues.begin(), found.issues.end(),
                                        [](const ValidationIssue &i) { return i.kind == Kind::duplicate; });
        EXPECT_GT(duplicates, 300u);
        // Different worker counts put the borders between ranges at different entries, so a
        // finding lost or moved at a border would show in at least the size, the index or the
        // issues.
        for (std::size_t workers : {2u, 7u, 16u}) {
            const auto parallel = POValidator::detail::entryIssues(catalog, isTemplate, workers);
            ASSERT_EQ(parallel.size(), serial.size()) << workers;
            for (std::size_t k = 0; k < serial.size(); ++k) {
                EXPECT_EQ(parallel[k].index, serial[k].index) << workers;
                EXPECT_EQ(parallel[k].issues, serial[k].issues)
                    << workers << " workers, entry " << serial[k].index;
            }
        }
        // The map and the statistics hold the same findings.
        const auto map = POValidator::catalogIssues(catalog, isTemplate);
        // Asserted before the loop, whose at() would throw for an id that is not in the map.
        ASSERT_EQ(map.size(), serial.size());
        for (const auto &found : serial)
            EXPECT_EQ(map.at(catalog.entries[found.index].id), found.issues);
        // Two ways to one number: counted straight from the list of findings, and counted by the
        // catalog from the map.
        EXPECT_EQ(POValidator::errorCount(serial), catalog.stats(map).errors);
    }
}

namespace {

// msgfmt -c's complaints about each entry of a file of c-format entries (msgid, msgstr), by entry.
std::vector<std::string> msgfmtComplaints(const std::filesystem::path &po,
                                          const std::vector<std::pair<std::string, std::string>> &entries) {
    std::string text = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    std::vector<std::size_t> firstLine; // line of each entry's flag comment
    std::size_t line = 3;
    for (const auto &[msgid, msgstr] : entries) {
        text += "\n#, c-format\nmsgid " + quote(msgid) + "\nmsgstr " + quote(msgstr) + "\n";
        firstLine.push_back(line + 1);
        line += 4;
    }
    TestSupport::writeFile(po, text);
    // The exit status is of no interest here; a file with rejected entries is the normal case, and
    // the messages tell which ones they are.
    auto gnu = TestSupport::run("msgfmt -c -o /dev/null " + TestSupport::shellQuote(po.string()));
    std::vector<std::string> complaints(entries.size());
    std::istringstream err(gnu.err);
    for (std::string l; std::getline(err, l);) {
        // Finds the line number behind the file name, so po must end in ".po". Lines without it,
        // such as a closing summary, belong to no entry and are passed over.
        auto colon = l.find(".po:");
        if (colon == std::string::npos)
            continue;
        // strtoul stops at the first character that is no digit. If there is no number it gives 0,
        // which lies before the first entry and is dropped below.
        std::size_t at = std::strtoul(l.c_str() + colon + 4, nullptr, 10);
        auto it = std::upper_bound(firstLine.begin(), firstLine.end(), at);
        if (it == firstLine.begin())
            continue;
        complaints[static_cast<std::size_t>(it - firstLine.begin()) - 1] += l + "\n";
    }
    return complaints;
}

// The "%" signs of a text read left to right as glibc's printf reads them: each a directive (its length
// modifier and conversion) or, when no directive starts there, nothing.
struct Directive {
    std::string modifier, conversion;
};
std::vector<std::optional<Directive>> glibcDirectives(const std::string &text) {
    // Compiled once and kept. The groups for width, precision and argument numbers do not capture,
    // so group 1 is the modifier and group 2 the conversion. Longer modifiers stand before shorter
    // ones because the first alternative that works is taken: with h before hh, "%hhd" would match
    // as modifier h and conversion h.
    static const std::regex directive(
        R"(%(?:[0-9]+\$)?[-+ #0'I]*(?:\*(?:[0-9]+\$)?|[0-9]+)?(?:\.(?:\*(?:[0-9]+\$)?|[0-9]*))?)"
        R"((hh|h|ll|l|L|q|j|z|Z|t)?([a-zA-Z%]|<PRI[^>]*>))");
    std::vector<std::optional<Directive>> out;
    for (std::size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i)) {
        std::smatch m;
        // match_continuous ties the match to position i; otherwise the search would slide on to a
        // later directive and credit it to this "%". The pattern lets any letter stand as the
        // conversion, so the list below decides whether printf knows it: "%B" matches the pattern
        // but is not in the list.
        if (std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(i), text.cend(), m, directive,
                              std::regex_constants::match_continuous) &&
            (m[2].str().starts_with('<') ||
             std::string_view("diouxXeEfFgGaAcsCSpnm%").find(m[2].str()[0]) != std::string_view::npos)) {
            out.push_back(Directive{m[1], m[2]});
            // Skips the whole directive, so the second sign of "%%" is not read as a new start.
            // After a failure the search moves on by one character, since the next "%" may well
            // begin a directive.
            i += static_cast<std::size_t>(m.length(0));
        } else {
            out.push_back(std::nullopt);
            ++i;
        }
    }
    return out;
}

// Whether the text holds a directive that our pattern does not know: glibc's conversions "%C" (a wide
// character) and "%m" (the error text, no argument), its length modifiers "Z" and "q" (old names of "z"
// and "ll"), or a <inttypes.h> macro such as "%<PRIu64>", which msgfmt reads in a c-format text.
bool hasDirectiveOutsideOurPattern(const std::string &text) {
    // Entries that are nullopt are passed over here; they are the concern of hasStrayPercent.
    // "%Zd" is caught by its modifier, "%m" by its conversion and "%<PRIu64>" by the "<" that
    // opens it.
    for (const auto &d : glibcDirectives(text))
        if (d && (d->modifier == "Z" || d->modifier == "q" || d->conversion == "C" || d->conversion == "m" ||
                  d->conversion.starts_with('<')))
            return true;
    return false;
}

// Whether the text holds a "%" that starts no directive of glibc's printf ("%B", a "%" at the end).
bool hasStrayPercent(const std::string &text) {
    const auto found = glibcDirectives(text);
    // "100%" yields one empty element and gives true; "100%%" yields a directive and gives false.
    // An optional can be compared with nullopt although Directive has no equality operator.
    return std::find(found.begin(), found.end(), std::nullopt) != found.end();
}

} // namespace

// On real catalogs, with c-format switched on for every msgid holding "%" and a share of translations
// swapped between such entries, the placeholder and line-feed checks reject the same singular entries as
// msgfmt -c.
TEST(POValidatorTest, FormatChecksAgreeWithMsgfmtOnRealCatalogs) {
    if (!TestSupport::hasCommand("msgfmt") || !TestSupport::hasCommand("msgunfmt"))
        GTEST_SKIP() << "GNU gettext is not installed";
    auto files = TestSupport::systemMOSample(0.01);
    if (files.empty())
        GTEST_SKIP() << "no MO files under /usr/share/locale in the sample";
    TestSupport::TempDir dir;
    // rejected and newlines count what GNU refuses, failures counts the entries where the two
    // sides disagree.
    std::size_t compared = 0, rejected = 0, newlines = 0, failures = 0;
    std::map<std::string, std::size_t> leftOut; // by rule
    for (const auto &file : files) {
        auto po = TestSupport::run("msgunfmt " + TestSupport::shellQuote(file.string()));
        // Files that msgunfmt cannot read, or whose output the parser refuses just below, are left
        // out: this test is about the checks, not about reading catalogs.
        if (po.status != 0)
            continue;
        POCatalog catalog;
        try {
            catalog = POParser::parse(std::string_view(po.out));
        } catch (const std::exception &) {
            continue;
        }
        // Singular entries whose msgid holds a "%", in catalog order.
        std::vector<POEntry> entries;
        for (const auto &e : catalog.entries)
            if (!e.isHeader() && !e.isObsolete && !e.msgidPlural && !e.context &&
                e.msgid.find('%') != std::string::npos && e.hasTranslation())
                entries.push_back(e);
        // A swap needs a partner. With a single entry, the index of the neighbour would wrap round
        // to the entry itself.
        if (entries.size() < 2)
            continue;
        // Entry 0 takes the translation of 1, entry 3 that of 4. The source is normally an entry
        // the loop leaves alone; just a last entry at a multiple of 3 wraps round to entry 0,
        // which by then holds the text of entry 1. The other two thirds keep translations that
        // belong to them.
        for (std::size_t i = 0; i < entries.size(); i += 3)
            entries[i].translations = entries[(i + 1) % entries.size()].translations;
        std::vector<std::pair<std::string, std::string>> pairs, probes;
        for (auto &e : entries) {
            // Replaces the whole list of flags, so no other format flag and no fuzzy mark affects
            // our checks, and the entry matches the file written for msgfmt.
            e.flags = {"c-format"};
            pairs.emplace_back(e.msgid, e.translations[0]);
            // A lone "%" is no valid directive: msgfmt names it exactly when it takes the msgid for a C
            // format string. The line feeds at the ends are the msgid's, so that their check passes.
            const bool leading = e.msgid.starts_with('\n'), trailing = e.msgid.ends_with('\n');
            // The bool serves as a count, giving one line feed or none. Parentheses are needed, as
            // braces would make a string of two characters. For a msgid "\n%d files\n" the probe
            // is a "%" between two line feeds.
            probes.emplace_back(e.msgid, std::string(leading, '\n') + "%" + std::string(trailing, '\n'));
        }
        // Both files list the entries in the same order, so complaints[i], probed[i] and
        // entries[i] belong together in the loop below.
        const auto complaints = msgfmtComplaints(dir / "case.po", pairs);
        const auto probed = msgfmtComplaints(dir / "probe.po", probes);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string &c = complaints[i];
            const std::string &msgid = entries[i].msgid, &msgstr = entries[i].translations[0];
            // Left out, each for its reason:
            // - msgfmt takes the msgid for no C format string (strftime texts such as "%H:%M", a "%" that
            //   starts no directive) and checks nothing, while our checks still compare the placeholders
            //   they find;
            // - a directive outside our pattern (glibc's "%C", "%m" and "%Zd", "%<PRIu64>"), where the two
            //   sides count other placeholders;
            // - a translation with a "%" that starts no directive ("%B", a "%" at the end): msgfmt refuses it
            //   as no C format string, our checks compare the placeholders they find and pass over the rest;
            // - translations that mix numbered and unnumbered placeholders: msgfmt refuses them, our
            //   checks compare arguments only.
            const char *rule = nullptr;
            // The first rule that applies gives the reason under which the entry is counted, so
            // their order affects the tallies but not which entries are compared. The probe must
            // draw the complaint about its translation; if it does not, msgfmt is not reading this
            // msgid as a C format.
            if (probed[i].find("is not a valid C format string, unlike 'msgid'") == std::string::npos ||
                c.find("'msgid' is not a valid C format string") != std::string::npos)
                rule = "msgid is no C format string for msgfmt";
            else if (hasDirectiveOutsideOurPattern(msgid) || hasDirectiveOutsideOurPattern(msgstr))
                rule = "directive outside our pattern";
            else if (hasStrayPercent(msgstr))
                rule = "\"%\" that starts no directive in the translation";
            else if (c.find("both through absolute argument numbers and through unnumbered") !=
                     std::string::npos)
                rule = "numbered and unnumbered placeholders mixed";
            if (rule) {
                ++leftOut[rule];
                continue;
            }
            // GNU checks the leading and trailing line feeds first and skips the placeholders of a pair
            // that fails them.
            const bool gnuNewline = c.find("do not both") != std::string::npos;
            // The verdict is read from the wording of the messages, which ties this test to
            // English output from msgfmt.
            const bool gnuFormat = !gnuNewline && (c.find("format") != std::string::npos ||
                                                   c.find("argument") != std::string::npos);
            bool weNewline = false, weFormat = false;
            auto found = POValidator::issues(entries[i], POValidator::PluralForms(2));
            for (const auto &issue : found) {
                // Just errors count, that is, line feeds at the very start or end. A differing
                // number of line feeds inside the text is a warning of ours and has no part in
                // this comparison.
                weNewline |= issue.kind == Kind::newline && issue.severity == Severity::error;
                weFormat |= issue.kind == Kind::format;
            }
            ++compared;
            rejected += gnuFormat;
            newlines += gnuNewline;
            // The placeholder verdicts are compared just where GNU got as far as judging them. The
            // increment comes last in the condition, so it runs for disagreements alone: all of
            // them are counted, but no more than 15 are printed.
            if ((weNewline != gnuNewline || (!gnuNewline && weFormat != gnuFormat)) && ++failures <= 15)
                ADD_FAILURE() << file << "\nmsgid " << quote(msgid) << "\nmsgstr " << quote(msgstr)
                              << "\nGNU: " << c << "ours:" << show(found);
        }
    }
    std::string excused;
    std::size_t excusedCount = 0;
    for (const auto &[rule, n] : leftOut) {
        excused += "\n  " + rule + ": " + std::to_string(n);
        excusedCount += n;
    }
    std::cout << "[ info ] " << files.size() << " catalogs, " << compared << " entries compared, " << rejected
              << " with placeholders and " << newlines << " with line feeds rejected; left out:" << excused
              << "\n";
    // Comes before the skip below, and catches the disagreements beyond the printed ones.
    EXPECT_EQ(failures, 0u) << "of " << compared << " entries compared; left out:" << excused;
    if (compared == 0)
        GTEST_SKIP() << "no catalog of the sample has two singular entries with a \"%\"";
    // Bounds that follow from the sample: most entries with a "%" are compared, and once there are enough
    // of them, the swapped third gives both kinds of rejection at rates well above these.
    EXPECT_GT(compared, 2 * (compared + excusedCount) / 3) << excused;
    // Below 100 entries the shares are left to chance. From there on more than a twentieth must
    // fail on placeholders and more than a two-hundredth on line feeds; with 100 to 199 entries
    // the second bound rounds down to 0, so one such entry suffices.
    if (compared >= 100) {
        EXPECT_GT(rejected, compared / 20);
        EXPECT_GT(newlines, compared / 200);
    }
}

// Rechecking looks at one entry and cannot find duplicates by itself, so it is given the earlier
// findings and carries those over. That is right as long as no key changes, which is why the edits
// touch translations and flags but not msgid, context or domain.
TEST(POValidatorTest, RecheckingEditedEntriesGivesTheWholeCatalogFindings) {
    const POCatalog before = TestSupport::largeVariedCatalog(3000);
    // Edits that keep every key: translations swapped between entries, cleared and given stray line breaks
    // or blanks, fuzzy and format flags toggled, and plural forms filled.
    POCatalog after = before;
    auto &entries = after.entries;
    // Steps of 7 against six kinds of edit: i = 1, 8, 15, 22, 29 and 36 leave remainders 1, 2, 3,
    // 4, 5 and 0, so all kinds come up in turn. Entry 0 is not edited.
    for (std::size_t i = 1; i < entries.size(); i += 7) {
        POEntry &e = entries[i];
        switch (i % 6) {
        case 0:
            // assign with the old size fills all forms with one text and keeps their number. The
            // source is taken from afar: i = 36 asks for position 1116, reduced by the catalog
            // size if that is smaller. It may itself have been edited already.
            e.translations.assign(e.translations.size(), entries[(i * 31) % entries.size()].translation());
            break;
        case 1:
            e.translations.assign(e.translations.size(), "");
            break;
        case 2:
            // Both directions matter: a newly fuzzy entry loses its findings from the entry
            // checks, and one no longer fuzzy may gain some.
            e.setFlag("fuzzy", !e.isFuzzy());
            break;
        case 3:
            e.setFlag("c-format", true);
            e.setFlag("python-format", false);
            break;
        case 4:
            // The blank in front and the line feed behind disturb the outer white space and the
            // line feed count, while the placeholders of the msgid stay as they are.
            e.translations.assign(e.translations.size(), " " + e.msgid + "\n");
            break;
        case 5:
            e.translations.assign(e.translations.size(), "%s %d %%");
            break;
        }
    }
    // A changed nplurals would alter the findings of plural entries that were not edited, so the
    // edits must leave it as it was.
    ASSERT_EQ(after.pluralFormCount(), before.pluralFormCount());
    for (bool isTemplate : {false, true}) {
        SCOPED_TRACE(isTemplate ? "template" : "translation");
        const CatalogIssues previous = POValidator::catalogIssues(before, isTemplate);
        const CatalogIssues expected = POValidator::catalogIssues(after, isTemplate);
        const auto plurals = POValidator::PluralForms::of(after);
        std::size_t changed = 0, duplicates = 0;
        for (const POEntry &e : entries) {
            // An id that is not in the map means an entry without findings; the lookups here turn
            // that into an empty list on both sides.
            auto old = previous.find(e.id);
            auto rechecked = POValidator::recheckedIssues(
                e, plurals, isTemplate, old == previous.end() ? std::vector<ValidationIssue>{} : old->second);
            auto found = expected.find(e.id);
            const auto &wanted = found == expected.end() ? std::vector<ValidationIssue>{} : found->second;
            EXPECT_EQ(rechecked, wanted) << e.msgid << show(rechecked) << "\nwanted:" << show(wanted);
            // Counts entries whose findings differ before and after the edits. An entry with no
            // earlier row counts when it has findings now, and one whose findings all vanished
            // counts because its old list differs from the empty one.
            changed += old == previous.end() ? !wanted.empty() : old->second != wanted;
            duplicates += std::any_of(wanted.begin(), wanted.end(),
                                      [](const ValidationIssue &i) { return i.kind == Kind::duplicate; });
        }
        // The edits moved findings (a template has only duplicates), and duplicates were carried over.
        if (!isTemplate)
            EXPECT_GT(changed, 50u);
        // Holds for templates as well, where duplicates are warnings, and shows that the
        // carried-over findings were put to the test.
        EXPECT_GT(duplicates, 50u);
    }
}
