/*
 * Exercises MOReader from three sides: hand-built byte images, files written by MOCompiler, and
 * files from the gettext tools or the system's locale directory. The hand-built images come from
 * craft, which lays out a header, two string tables and the strings in either byte order; tests
 * then parse them as they are or after damaging chosen bytes. Results are mostly compared as the
 * tuples fieldsOf takes from a catalog, so order matters as well as content, while failures are
 * compared by the error kind readErrorOf returns. Tests that depend on external commands or
 * installed catalogs skip themselves when these are absent.
 */
#include "core/mo/MOReader.h"
#include "core/mo/MOCompiler.h"
#include "core/po/POParser.h"
#include "tests/core/mo/MOTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <tuple>

using namespace VelaCore;
using namespace MOTestSupport;
using TestSupport::run;
using TestSupport::shellQuote;

namespace {

using Fields =
    std::tuple<std::optional<std::string>, std::string, std::optional<std::string>, std::vector<std::string>>;

// What the MO format carries of each entry, in order.
std::vector<Fields> fieldsOf(const POCatalog &c) {
    std::vector<Fields> out;
    for (const auto &e : c.entries)
        out.emplace_back(e.context, e.msgid, e.msgidPlural, e.translations);
    return out;
}

// Overwrites four bytes in place, so the vector must already reach at + 4. The byte order comes
// from the shift alone, not from the host: 0x950412de is stored as de 12 04 95 by default and as
// 95 04 12 de when big is set.
void putWord(std::vector<std::uint8_t> &d, std::size_t at, std::uint32_t v, bool big = false) {
    for (int i = 0; i < 4; ++i)
        d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (big ? 24 - 8 * i : 8 * i));
}

// An MO image without a hash table, laid out as msgfmt lays it out.
std::vector<std::uint8_t> craft(const std::vector<std::pair<std::string, std::string>> &messages,
                                bool big = false, std::uint32_t revision = 0) {
    // The fixed part is seven 32-bit words, 28 bytes, followed by two tables of 8 bytes per
    // message: originals at 28, translations at 28 + 8n. String bytes start at 28 + 16n. For n = 2
    // that gives 28, 44 and 60.
    const std::size_t n = messages.size();
    std::vector<std::uint8_t> d(28 + 16 * n);
    putWord(d, 0, 0x950412de, big);
    putWord(d, 4, revision, big);
    putWord(d, 8, static_cast<std::uint32_t>(n), big);
    putWord(d, 12, 28, big);
    putWord(d, 16, static_cast<std::uint32_t>(28 + 8 * n), big);
    // A hash table size of zero tells readers there is none; the offset in the next word then just
    // points at the first string.
    putWord(d, 20, 0, big);
    putWord(d, 24, static_cast<std::uint32_t>(28 + 16 * n), big);
    // The offset is the vector's size before the append, so it must be written before the insert.
    // The length leaves out the closing NUL, though the NUL is stored: "key" has length 3 and
    // takes 4 bytes.
    auto addString = [&](std::size_t table, std::size_t i, const std::string &s) {
        putWord(d, table + 8 * i, static_cast<std::uint32_t>(s.size()), big);
        putWord(d, table + 8 * i + 4, static_cast<std::uint32_t>(d.size()), big);
        d.insert(d.end(), s.begin(), s.end());
        d.push_back(0);
    };
    // All originals go in before the first translation. The damage cases further down compute byte
    // positions from this order.
    for (std::size_t i = 0; i < n; ++i)
        addString(28, i, messages[i].first);
    for (std::size_t i = 0; i < n; ++i)
        addString(28 + 8 * n, i, messages[i].second);
    return d;
}

// Only MOReadError is caught; another exception type would leave the helper and fail the calling
// test. If parse succeeds, the recorded failure is what counts: the returned kind merely satisfies
// the signature, so a caller expecting invalidMagic still fails.
MOReadError::Kind readErrorOf(const std::vector<std::uint8_t> &d) {
    try {
        MOReader::parse(d, std::nullopt);
    } catch (const MOReadError &e) {
        return e.kind;
    }
    ADD_FAILURE() << "no error";
    return MOReadError::Kind::invalidMagic;
}

} // namespace

TEST(MOReaderTest, RecognisesTheMagicNumberInBothByteOrders) {
    // Four bytes decide the answer: whatever follows them is ignored, and three correct bytes are
    // not enough. The all-zero case needs an explicit length, because a plain literal would end at
    // its first NUL and become an empty string.
    const std::pair<std::string, bool> cases[] = {
        {"\xde\x12\x04\x95", true},
        {"\x95\x04\x12\xde", true},
        {"\xde\x12\x04\x95rest", true},
        {"\xde\x12\x04", false},
        {"", false},
        {"\xde\x12\x04\x96", false},
        {"msgid \"\"", false},
        {std::string("\0\0\0\0", 4), false},
    };
    for (const auto &[data, expected] : cases)
        EXPECT_EQ(MOReader::looksLikeMO(bytes(data)), expected) << data;
}

TEST(MOReaderTest, SplitsContextsPluralsAndForms) {
    // Inputs for the splitting rules, with lengths given wherever a string holds a NUL. The
    // literals around \x04 are broken up because b and c are hex digits and would otherwise be
    // read as part of the escape.
    const std::vector<std::pair<std::string, std::string>> messages = {
        {"", std::string("Content-Type: text/plain; charset=UTF-8\nX: a\0b\n", 46)},
        {"\x04M", "empty context"},
        {"ctx\x04id", "with context"},
        {std::string("ctx\x04id\0plural", 13), std::string("one\0two\0three", 13)},
        {std::string("a\x04"
                     "b\x04"
                     "c\0d\0e",
                     9),
         std::string("x\0", 2)},
        {"plain", ""},
        {"\xef\xbb\xbf"
         "bom",
         "\xef\xbb\xbf"},
    };
    using S = std::vector<std::string>;
    // The first \x04 ends the context and the first NUL after it ends the msgid, so the nine-byte
    // original gives context "a", msgid "b\x04c" and plural "d\0e". A translation is split at NULs
    // only when there is a plural: the header keeps its NUL inside one string, while "x\0" becomes
    // "x" and an empty form. A leading \x04 means an empty context, which differs from none. The
    // two messages for "ctx" and "id" both stay.
    const std::vector<Fields> expected = {
        {std::nullopt, "", std::nullopt,
         S{std::string("Content-Type: text/plain; charset=UTF-8\nX: a\0b\n", 46)}},
        {"", "M", std::nullopt, S{"empty context"}},
        {"ctx", "id", std::nullopt, S{"with context"}},
        {"ctx", "id", "plural", S{"one", "two", "three"}},
        {"a",
         "b\x04"
         "c",
         std::string("d\0e", 3), S{"x", ""}},
        {std::nullopt, "plain", std::nullopt, S{""}},
        {std::nullopt,
         "\xef\xbb\xbf"
         "bom",
         std::nullopt, S{"\xef\xbb\xbf"}},
    };
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        auto c = MOReader::parse(craft(messages, big), std::string("domain"));
        EXPECT_EQ(fieldsOf(c), expected);
        EXPECT_EQ(c.domainHint, "domain");
        EXPECT_EQ(c.lineEnding, "\n");
        // The last message begins with the bytes of a UTF-8 BOM, yet these are ordinary text
        // inside a string and must neither be stripped nor set this flag.
        EXPECT_FALSE(c.hadBOM);
        EXPECT_FALSE(c.convertedFromLegacyEncoding);
        EXPECT_TRUE(c.warnings.empty());
        for (const auto &e : c.entries) {
            EXPECT_TRUE(e.flags.empty() && e.translatorComments.empty() && e.extractedComments.empty() &&
                        e.references.empty() && e.otherComments.empty());
            EXPECT_FALSE(e.domain || e.previousMsgid || e.previousContext || e.previousMsgidPlural ||
                         e.isObsolete);
        }
        // Entries need distinct ids even though the MO format stores none.
        EXPECT_NE(c.entries[1].id, c.entries[2].id);
    }
}

TEST(MOReaderTest, ReadsSmallestFileAsEmptyCatalog) {
    // With no messages the image is just the 28-byte header, the shortest input that parses; one
    // byte less is reported as truncated.
    auto d = craft({});
    ASSERT_EQ(d.size(), 28u);
    auto c = MOReader::parse(d, std::nullopt);
    EXPECT_TRUE(c.entries.empty());
    EXPECT_FALSE(c.domainHint);
    d.pop_back();
    EXPECT_EQ(readErrorOf(d), MOReadError::Kind::truncated);
}

TEST(MOReaderTest, WarnsAboutRevisionsWithSystemDependentStrings) {
    const std::string warning =
        "MO містить системно-залежні рядки (на кшталт <PRIu64>); показано лише їхні звичайні "
        "варіанти зі статичної таблиці.";
    // The high 16 bits are the major revision and the low 16 the minor. These values cover 0.1,
    // 0.65535, 1.0, 1.1 and 1.65535: majors 0 and 1 are read with any of these minors, with a
    // warning. The ordinary message must still come through.
    for (std::uint32_t revision : {0x1u, 0xFFFFu, 0x10000u, 0x10001u, 0x1FFFFu}) {
        SCOPED_TRACE(revision);
        auto c = MOReader::parse(craft({{"a", "b"}}, false, revision), std::nullopt);
        ASSERT_EQ(c.warnings.size(), 1u);
        EXPECT_EQ(c.warnings[0], (ParseWarning{0, warning, true, false}));
        EXPECT_TRUE(c.hasLossyParse());
        EXPECT_EQ(c.entries.size(), 1u);
    }
    // A major revision of 2 or more is refused. The message prints both halves in decimal: 0x2ABCD
    // has major 2 and minor 0xABCD, which is 43981.
    const std::pair<std::uint32_t, std::string> refused[] = {
        {0x20000u, "Версія MO 2.0 не підтримується."},
        {0x2ABCDu, "Версія MO 2.43981 не підтримується."},
        {0xFFFFFFFFu, "Версія MO 65535.65535 не підтримується."},
    };
    for (const auto &[revision, message] : refused) {
        try {
            // Big-endian here, so the revision in the error must be the decoded number and not the
            // raw byte order.
            MOReader::parse(craft({{"a", "b"}}, true, revision), std::nullopt);
            ADD_FAILURE() << revision;
        } catch (const MOReadError &e) {
            EXPECT_EQ(e.kind, MOReadError::Kind::unsupportedRevision);
            EXPECT_EQ(e.revision, revision);
            EXPECT_EQ(e.description(), message);
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// msgfmt and our compiler put a message whose format holds <PRIuMAX> and the like into the system-dependent
// table only. The reader says how many it leaves out: with the messages it shows, as many as msgunfmt gives.
TEST(MOReaderTest, CountsTheSystemDependentMessagesItLeavesOut) {
    if (!TestSupport::hasCommand("msgfmt") || !TestSupport::hasCommand("msgunfmt"))
        GTEST_SKIP() << "msgfmt and msgunfmt are not installed";
    TestSupport::TempDir dir;
    // Four messages counting the header. The last two hold <PRI...> directives, so the reader
    // should show two and report two as left out.
    TestSupport::writeFile(
        dir / "sysdep.po",
        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        "msgid \"plain\"\nmsgstr \"простий\"\n\n"
        "#, c-format\nmsgid \"%<PRIuMAX> files\"\nmsgstr \"файлів: %<PRIuMAX>\"\n\n"
        "#, c-format\nmsgid \"%<PRId64> of %<PRIu32>\"\nmsgstr \"%<PRId64> з %<PRIu32>\"\n");
    std::vector<std::filesystem::path> files;
    for (const char *endianness : {"little", "big"}) {
        files.push_back(dir / (std::string(endianness) + ".mo"));
        const auto made =
            run("msgfmt --endianness=" + std::string(endianness) + " -o " +
                shellQuote(files.back().string()) + " " + shellQuote((dir / "sysdep.po").string()));
        ASSERT_EQ(made.status, 0) << made.err;
    }
    // Our compiler writes the same tables: read the same way.
    files.push_back(dir / "ours.mo");
    TestSupport::writeFile(
        files.back(),
        text(MOCompiler::compile(POParser::parse(TestSupport::readFile(dir / "sysdep.po"))).data));
    // Debian's French catalog of tar holds one such message.
    if (std::filesystem::exists("/usr/share/locale/fr/LC_MESSAGES/tar.mo"))
        files.push_back("/usr/share/locale/fr/LC_MESSAGES/tar.mo");
    // The same arithmetic is applied to each file, whichever tool wrote it, so no expected count
    // is fixed here.
    for (const auto &file : files) {
        SCOPED_TRACE(file.string());
        const auto text = run("msgunfmt " + shellQuote(file.string()));
        ASSERT_EQ(text.status, 0) << text.err;
        long long messages = 0;
        // Counts msgid keywords at the start of a line. The line-start test leaves out commented
        // ones such as "#~ msgid", and "msgid_plural" does not match because a space and a quote
        // must follow "msgid". The header is counted too, and it is also among the reader's
        // entries, so the subtraction below stays even.
        for (std::size_t at = 0; (at = text.out.find("msgid \"", at)) != std::string::npos; ++at)
            messages += at == 0 || text.out[at - 1] == '\n';
        const POCatalog c = MOReader::parse(bytes(TestSupport::readFile(file)), std::nullopt);
        // The general revision warning comes first and the count second; the check below relies on
        // that order.
        ASSERT_EQ(c.warnings.size(), 2u);
        const long long dropped = messages - static_cast<long long>(c.entries.size());
        // Without this, a file with nothing left out could satisfy the comparison with a count of
        // zero.
        EXPECT_GT(dropped, 0);
        EXPECT_EQ(c.warnings[1],
                  (ParseWarning{
                      0, "Не показано повідомлень із системно-залежними рядками: " + std::to_string(dropped),
                      true, false}));
    }
}

TEST(MOReaderTest, RejectsDamagedFiles) {
    using K = MOReadError::Kind;
    // Layout the cases below rely on, 112 bytes in all: originals table at 28, translations table
    // at 44, the empty original at 60, "key" at 61 to 63, the 40-byte header text at 65, "value"
    // at 106 to 110 and its NUL at 111.
    const auto good = craft({{"", "Content-Type: text/plain; charset=UTF-8\n"}, {"key", "value"}});
    const std::size_t n = 2, originals = 28, translations = 28 + 8 * n;
    struct Case {
        const char *name;
        std::vector<std::uint8_t> data;
        K kind;
    };
    // Replaces one little-endian word in a copy, leaving the good image untouched for the next
    // case.
    auto with = [&](std::size_t at, std::uint32_t v) {
        auto d = good;
        putWord(d, at, v);
        return d;
    };
    auto cut = [&](std::size_t size) { return std::vector<std::uint8_t>(good.begin(), good.begin() + size); };
    // 0x80 is a UTF-8 continuation byte, which is invalid after an ASCII character or at the start
    // of a string, so the tables stay sound and only the decoding fails.
    auto flipped = [&](std::size_t at) {
        auto d = good;
        d[at] = 0x80;
        return d;
    };
    const std::size_t keyAt = 28 + 16 * n + 1; // after the header's empty original
    // Many cases sit one step past a limit. An originals table at size - 15 = 97 needs 16 bytes
    // and ends at 113, one beyond the file. Length 2 for "key" puts the terminator check on the
    // "y" at 63. Length 6 for "value" ends at 112, so its terminator would lie outside. Offset 27
    // overlaps the last header byte.
    const Case cases[] = {
        {"empty", {}, K::truncated},
        {"27 bytes", cut(27), K::truncated},
        {"magic only", bytes("\xde\x12\x04\x95"), K::truncated},
        {"PO text", bytes("msgid \"\"\nmsgstr \"Content-Type: text/plain\\n\"\n"), K::invalidMagic},
        {"swapped half magic", with(0, 0x12de9504), K::invalidMagic},
        {"originals inside the header", with(12, 27), K::invalidTable},
        {"translations inside the header", with(16, 0), K::invalidTable},
        {"originals table past the end", with(12, static_cast<std::uint32_t>(good.size() - 15)),
         K::invalidTable},
        {"huge count", with(8, 0xFFFFFFFF), K::invalidTable},
        {"count past the tables", with(8, 200), K::invalidTable},
        {"offset at 4 GiB", with(originals + 12, 0xFFFFFFFF), K::invalidTable},
        {"length at 4 GiB", with(originals + 8, 0xFFFFFFFF), K::invalidTable},
        {"length and offset wrapping 32 bits",
         [&] {
             // In 32-bit arithmetic 0xFFFFFFF0 + 0x20 wraps to 0x10, which lies inside the file.
             // The sum has to be checked without wrapping for this string to be refused.
             auto d = with(translations + 8, 0xFFFFFFF0);
             putWord(d, translations + 12, 0x20);
             return d;
         }(),
         K::invalidTable},
        {"string not ending in NUL", with(originals + 8, 2), K::invalidTable},
        {"string running to the last byte", with(translations + 8, 5 + 1), K::invalidTable},
        {"last terminator cut off", cut(good.size() - 1), K::invalidTable},
        {"invalid UTF-8 in a msgid", flipped(keyAt), K::invalidEncoding},
        {"invalid UTF-8 in a translation", flipped(good.size() - 3), K::invalidEncoding},
        {"invalid UTF-8 in the header", flipped(keyAt + 4 + 3), K::invalidEncoding},
    };
    // Pins the position used by the encoding cases. If craft changed its layout, they would damage
    // other bytes and could fail, or pass, for the wrong reason.
    ASSERT_EQ(
        std::string(good.begin() + static_cast<long>(keyAt), good.begin() + static_cast<long>(keyAt) + 3),
        "key");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readErrorOf(c.data), c.kind);
    }
    const std::pair<K, std::string> texts[] = {
        {K::invalidMagic, "Файл не є коректним GNU MO-каталогом."},
        {K::truncated, "MO-файл обрізаний або пошкоджений."},
        {K::invalidTable, "Некоректні таблиці рядків у MO-файлі."},
        {K::invalidEncoding, "Рядки MO-файлу не відповідають оголошеному кодуванню."},
    };
    for (const auto &[kind, text] : texts)
        EXPECT_EQ(MOReadError(kind).description(), text);
}

TEST(MOReaderTest, DamagedOrRandomBytesOnlyGiveReadErrors) {
    // Bounds failures would show as sanitizer reports or crashes; anything else thrown fails the test.
    auto valid = MOCompiler::compile(randomCatalog(21, 25)).data;
    // Both a successful parse and a MOReadError are acceptable, since damage may leave a readable
    // file.
    auto tryParse = [](const std::vector<std::uint8_t> &d) {
        try {
            MOReader::parse(d, std::nullopt);
        } catch (const MOReadError &) {
        }
    };
    // Tries every cut, from no bytes up to the whole file.
    for (std::size_t size = 0; size <= valid.size(); ++size) {
        // An exact-size copy lets the sanitizer see a read one past the end.
        std::vector<std::uint8_t> prefix(valid.begin(), valid.begin() + static_cast<long>(size));
        tryParse(prefix);
    }
    // The fixed seed makes the sequence repeat from run to run, so a failing round can be
    // reproduced.
    std::mt19937 rng(12345);
    // Values around the limits: 27 and 28 on either side of the header size, the two around the
    // signed 32-bit boundary, and some close to 2^32 that wrap when added to, as 0xFFFFFFF8 + 8
    // gives 0.
    const std::uint32_t extremes[] = {0,          1,          27,         28,        0x7FFFFFFF,
                                      0x80000000, 0xFFFFFFF8, 0xFFFFFFFC, 0xFFFFFFFF};
    for (int round = 0; round < 4000; ++round) {
        auto d = valid;
        int changes = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < changes; ++i) {
            if (rng() % 2) {
                // Picks a word-aligned position within the first 444 bytes, the room taken by the
                // header and the tables of 26 messages, so that counts, offsets and lengths are
                // hit often. The highest position is 440, which leaves putWord its four bytes.
                std::size_t at = (rng() % (std::min<std::size_t>(d.size(), 28 + 16 * 26) / 4)) * 4;
                putWord(d, at, extremes[rng() % std::size(extremes)], false);
            } else {
                d[rng() % d.size()] = static_cast<std::uint8_t>(rng());
            }
        }
        // Drops up to two bytes from the end, which can take away the last string's terminator.
        d.resize(d.size() - rng() % 3);
        tryParse(d);
    }
    for (int round = 0; round < 2000; ++round) {
        // Sizes run from 28 to 227 bytes, never below the header, so the length check alone cannot
        // end every round.
        std::vector<std::uint8_t> d(28 + rng() % 200);
        for (auto &b : d)
            b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() % 64 : rng());
        // Written after the random fill, which would otherwise overwrite them. A correct magic and
        // revision 0 get the parser past its first checks and into the random tables, in
        // alternating byte orders.
        putWord(d, 0, 0x950412de, round % 2 == 1);
        putWord(d, 4, 0, round % 2 == 1);
        tryParse(d);
    }
}

TEST(MOReaderTest, ReadsBackWhatTheCompilerWrote) {
    POCatalog c = randomCatalog(9, 500);
    auto r = MOCompiler::compile(c);
    auto back = MOReader::parse(r.data, std::nullopt);
    // The written messages: not obsolete, not fuzzy, first form present, sorted by key, header first.
    std::map<std::string, Fields> expected;
    for (const auto &e : c.entries) {
        // The header is left out here and put first by hand below.
        if (e.isHeader() || e.isObsolete || e.isFuzzy() || e.translation().empty())
            continue;
        // The map gives the key order, and emplace keeps the first entry if a key occurs twice.
        expected.emplace(e.key(), Fields{e.context, e.msgid, e.msgidPlural, e.translations});
    }
    const POEntry &h = c.entries.at(0); // randomCatalog's header needs no sanitizing
    std::vector<Fields> want = {Fields{h.context, h.msgid, h.msgidPlural, h.translations}};
    for (auto &[key, fields] : expected)
        want.push_back(fields);
    EXPECT_EQ(fieldsOf(back), want);
    // The compiler's count includes the header, as does the list read back.
    EXPECT_EQ(static_cast<std::int64_t>(back.entries.size()), r.included);
}

TEST(MOReaderTest, BigEndianTwinsReadTheSame) {
    if (!TestSupport::hasCommand("msgfmt") || !TestSupport::hasCommand("msgunfmt"))
        GTEST_SKIP() << "msgfmt and msgunfmt are not installed";
    TestSupport::TempDir dir;
    // Builds the same PO file in both byte orders and returns the parsed pair, little-endian
    // first. The checks are EXPECT and not ASSERT because a fatal assertion needs a function
    // returning void.
    auto twins = [&](const std::filesystem::path &po) {
        auto little = run("msgfmt --endianness=little -o - " + shellQuote(po.string()));
        auto big = run("msgfmt --endianness=big -o - " + shellQuote(po.string()));
        EXPECT_EQ(little.status, 0) << little.err;
        EXPECT_EQ(big.status, 0) << big.err;
        // Differing magic bytes prove that the option took effect; otherwise the comparison would
        // be of two identical files.
        EXPECT_NE(little.out.substr(0, 4), big.out.substr(0, 4));
        return std::pair{MOReader::parse(bytes(little.out), std::nullopt),
                         MOReader::parse(bytes(big.out), std::nullopt)};
    };
    {
        POCatalog c = randomCatalog(17, 300);
        TestSupport::writeFile(dir / "random.po", poText(c));
        auto [little, big] = twins(dir / "random.po");
        EXPECT_EQ(fieldsOf(big), fieldsOf(little));
        // Ties the pair to our own compiler too, so the three images must give the same messages
        // in the same order.
        EXPECT_EQ(fieldsOf(little), fieldsOf(MOReader::parse(MOCompiler::compile(c).data, std::nullopt)));
    }
    for (const auto &file : TestSupport::systemMOSample(0.003)) {
        SCOPED_TRACE(file.string());
        auto po = dir / "system.po";
        auto r = TestSupport::decompile(file, po);
        ASSERT_EQ(r.status, 0) << r.err;
        // Left out: a catalog that declares no charset yet holds bytes beyond ASCII, which msgunfmt drops
        // (saying so), so that no twin can hold them.
        if (r.err.find("invalid multibyte sequence") != std::string::npos)
            continue;
        auto original = MOReader::parse(bytes(TestSupport::readFile(file)), std::nullopt);
        // msgfmt leaves out the header's first "POT-Creation-Date" line; a system file, made by msgfmt too,
        // can still hold a later one (two headers joined), which its twins then lack.
        for (auto &e : original.entries) {
            if (!e.isHeader() || e.translations.empty())
                continue;
            std::string &text = e.translations[0];
            // Walks the header line by line, so the field name matches only at a line start. From
            // "A: 1\nPOT-Creation-Date: x\nB: 2\n" it leaves "A: 1\nB: 2\n". A last line without a
            // newline ends at the text's size, which also ends the loop. Only the first match is
            // removed.
            for (std::size_t at = 0; at < text.size();) {
                const auto end = text.find('\n', at);
                const auto next = end == std::string::npos ? text.size() : end + 1;
                if (std::string_view(text).substr(at).starts_with("POT-Creation-Date:")) {
                    text.erase(at, next - at);
                    break;
                }
                at = next;
            }
        }
        auto [little, big] = twins(po);
        EXPECT_EQ(fieldsOf(big), fieldsOf(original));
        EXPECT_EQ(fieldsOf(little), fieldsOf(original));
    }
}

TEST(MOReaderTest, ReadsSystemCatalogsLikePythonGettext) {
    if (TestSupport::systemMOFiles().empty())
        GTEST_SKIP() << "no MO files under /usr/share/locale";
    // The whole corpus takes too long under the sanitizers; QUILLMARCH_FULL_CORPUS=1 walks all of it.
    const auto sample = TestSupport::systemMOSample(0.04);
    // A sampled file of major revision 1 gets appended again below and is simply parsed twice.
    std::vector<std::filesystem::path> files = sample;
    // Files of major revision 1 are few; always read all of them.
    for (const auto &file : TestSupport::systemMOFiles()) {
        std::ifstream in(file, std::ios::binary);
        // Zero-filled, so a file shorter than eight bytes cannot match by leftover data.
        std::uint8_t head[8] = {};
        in.read(reinterpret_cast<char *>(head), 8);
        // Matches little-endian files only: the revision is the second word, and its major half
        // lies in bytes 6 and 7, so 0x00010000 is stored as 00 00 01 00.
        if (head[0] == 0xde && head[6] == 1 && head[7] == 0)
            files.push_back(file);
    }
    std::map<std::filesystem::path, POCatalog> read;
    std::size_t failures = 0;
    for (const auto &file : files) {
        try {
            auto c = MOReader::parse(bytes(TestSupport::readFile(file)), std::nullopt);
            // The binary search needs the sample in ascending path order. Only sampled catalogs
            // are kept, since the comparison with Python covers no others.
            if (std::binary_search(sample.begin(), sample.end(), file))
                read[file] = std::move(c);
        } catch (const MOReadError &e) {
            // Prints the first ten failures; the total is checked after the loop.
            if (++failures <= 10)
                ADD_FAILURE() << file << ": " << e.description();
        }
    }
    EXPECT_EQ(failures, 0u);

    // The skip comes after the reading loop, so its check runs even without Python.
    if (!TestSupport::hasCommand("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // Python's reader keys singular messages by their original and plural ones by (msgid, form index);
    // later messages overwrite earlier ones. It fails on some valid files (header not in UTF-8, no charset
    // with non-ASCII text): those are only checked above.
    const char *script = R"(
import gettext, json, sys
out = []
for path in sys.stdin.read().split('\n'):
    if not path:
        continue
    try:
        with open(path, 'rb') as f:
            t = gettext.GNUTranslations(f)
        out.append([[k[0], k[1], v] if isinstance(k, tuple) else [k, -1, v] for k, v in t._catalog.items()])
    except Exception as e:
        out.append(type(e).__name__)
json.dump(out, sys.stdout)
)";
    // The paths go in through standard input, one per line, which avoids the length limit on a
    // command line. The script ignores the empty piece after the last newline.
    std::string list;
    for (const auto &file : sample)
        list += file.string() + "\n";
    auto r = run("python3 -c " + shellQuote(script), list);
    ASSERT_EQ(r.status, 0) << r.err;
    auto answers = nlohmann::json::parse(r.out);
    // The script answers once for each path and in order, with an exception name where it failed.
    // Matching by index below depends on that.
    ASSERT_EQ(answers.size(), sample.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < sample.size(); ++i) {
        if (answers[i].is_string())
            continue;
        SCOPED_TRACE(sample[i].string());
        // Keyed by original and form number, with -1 for a singular message. Plain assignment lets
        // a later duplicate replace an earlier one, as in Python.
        std::map<std::pair<std::string, int>, std::string> theirs, ours;
        for (const auto &item : answers[i])
            theirs[{item[0].get<std::string>(), item[1].get<int>()}] = item[2].get<std::string>();
        for (const auto &e : read[sample[i]].entries) {
            // Python leaves the context joined to the original by \x04, so the split made by our
            // reader is undone before comparing.
            std::string key = e.context ? *e.context + "\x04" + e.msgid : e.msgid;
            if (e.msgidPlural) {
                for (std::size_t f = 0; f < e.translations.size(); ++f)
                    ours[{key, static_cast<int>(f)}] = e.translations[f];
            } else {
                // Python does not split a singular translation at NULs, so the strings are joined
                // with NULs again, which leaves a single one unchanged.
                std::string joined;
                for (std::size_t f = 0; f < e.translations.size(); ++f)
                    joined += (f ? std::string(1, '\0') : std::string()) + e.translations[f];
                ours[{key, -1}] = joined;
            }
        }
        // A plain truth check keeps a mismatch from printing two whole catalogs.
        EXPECT_TRUE(ours == theirs);
        ++compared;
    }
    // At least nine tenths of the sample must really have been compared, for example 45 of 50;
    // otherwise Python failing on most files would look like success.
    EXPECT_GE(10 * compared, 9 * sample.size());
}

TEST(MOReaderTest, DecodesTheCharsetTheHeaderDeclares) {
    if (!TestSupport::hasCommand("msgfmt") || !TestSupport::hasCommand("msgconv"))
        GTEST_SKIP() << "msgfmt and msgconv are not installed";
    struct Case {
        const char *charset;
        std::vector<POEntry> entries;
    };
    // In Shift_JIS the second byte of 表, ソ, 十 and 能 is 0x5C, the ASCII backslash, so text handled
    // byte by byte instead of by character would be garbled.
    const Case cases[] = {
        {"CP1251",
         {entry("Open", {"Відкрити"}, "меню"),
          entry("file", {"файл", "файли", "файлів"}, std::nullopt, "files"), entry("Їжак", {"ґанок"})}},
        {"KOI8-U", {entry("Open", {"Відкрити"}, "меню"), entry("Їжак", {"ґанок"})}},
        {"ISO-8859-2", {entry("Zażółć", {"gęślą jaźń"}), entry("a", {"Łódź"}, "ctx")}},
        {"EUC-JP", {entry("file", {"ファイル", "ファイル"}, std::nullopt, "files"), entry("開く", {"開く"})}},
        {"SHIFT_JIS", {entry("表示", {"ソ十"}), entry("b", {"能"})}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.charset);
        TestSupport::TempDir dir;
        POCatalog utf8 = catalogOf(std::vector<POEntry>{header(utf8Header())});
        utf8.entries.insert(utf8.entries.end(), c.entries.begin(), c.entries.end());
        TestSupport::writeFile(dir / "utf8.po", poText(utf8));
        auto conv =
            run("msgconv -t " + shellQuote(c.charset) + " -o " + shellQuote((dir / "legacy.po").string()) +
                " " + shellQuote((dir / "utf8.po").string()));
        ASSERT_EQ(conv.status, 0) << conv.err;
        auto legacy = run("msgfmt -o - " + shellQuote((dir / "legacy.po").string()));
        auto plain = run("msgfmt -o - " + shellQuote((dir / "utf8.po").string()));
        ASSERT_EQ(legacy.status, 0) << legacy.err;
        // Equal output would mean that the legacy charset never reached the MO file, and the
        // comparison below would prove nothing.
        ASSERT_NE(legacy.out, plain.out);
        auto fromLegacy = MOReader::parse(bytes(legacy.out), std::nullopt);
        auto fromUTF8 = MOReader::parse(bytes(plain.out), std::nullopt);
        EXPECT_TRUE(fromLegacy.convertedFromLegacyEncoding);
        EXPECT_FALSE(fromUTF8.convertedFromLegacyEncoding);
        // The header names its own charset; everything else reads the same.
        auto a = fieldsOf(fromLegacy), b = fieldsOf(fromUTF8);
        ASSERT_EQ(a.size(), b.size());
        // Decoding changes the strings to UTF-8 but leaves the header's own text alone, so it
        // still names the legacy charset. That is why entry 0 is left out of the comparison that
        // follows.
        EXPECT_NE(std::get<3>(a[0])[0].find(std::string("charset=") + c.charset), std::string::npos);
        EXPECT_EQ(std::vector<Fields>(a.begin() + 1, a.end()), std::vector<Fields>(b.begin() + 1, b.end()));
    }
}

TEST(MOReaderTest, FallsBackToUTF8AndRejectsBytesInvalidInTheCharset) {
    using K = MOReadError::Kind;
    auto headerFor = [](const std::string &charset) {
        return "Content-Type: text/plain; charset=" + charset + "\n";
    };
    // An unknown or missing charset reads as UTF-8.
    for (const std::string &h :
         {headerFor("x-no-such-charset"), std::string("Language: uk\n"), std::string()}) {
        SCOPED_TRACE(h);
        auto c = MOReader::parse(craft({{"", h}, {"ключ", "значення"}}), std::nullopt);
        EXPECT_FALSE(c.convertedFromLegacyEncoding);
        EXPECT_EQ(c.entries.at(1).translations, std::vector<std::string>{"значення"});
        // 0xE9 is "é" in ISO-8859-1, but in UTF-8 it opens a three-byte sequence that never comes.
        // The error shows that there is no second fallback to a single-byte charset.
        EXPECT_EQ(readErrorOf(craft({{"", h}, {"key", "\xe9"}})), K::invalidEncoding);
    }
    // Without a header message there is no declared charset either.
    EXPECT_EQ(MOReader::parse(craft({{"k", "\xd0\xb6"}}), std::nullopt).entries.at(0).translation(), "ж");
    // The first half of the two-byte "ж" read just above: incomplete, so it is rejected.
    EXPECT_EQ(readErrorOf(craft({{"k", "\xd0"}})), K::invalidEncoding);
    // Only the first message with an empty original declares the charset.
    auto c = MOReader::parse(craft({{"", headerFor("ISO-8859-1")}, {"", headerFor("UTF-8")}, {"k", "\xe9"}}),
                             std::nullopt);
    EXPECT_TRUE(c.convertedFromLegacyEncoding);
    EXPECT_EQ(c.entries.at(2).translation(), "é");
    // Bytes that are not valid in a declared legacy charset fail the whole read.
    EXPECT_EQ(readErrorOf(craft({{"", headerFor("Shift_JIS")}, {"k", "\x81"}})), K::invalidEncoding);
    EXPECT_EQ(readErrorOf(craft({{"", headerFor("EUC-JP")}, {"\xff\xff", "v"}})), K::invalidEncoding);
}
