// Real catalogs: the system's MO files decompiled with msgunfmt and converted to UTF-8, written back by us
// and by msgcat.

#include "core/po/POParser.h"
#include "core/po/POWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace VelaCore;
using TestSupport::run;
using TestSupport::shellQuote;

namespace {

struct Corpus {
    std::unique_ptr<TestSupport::TempDir> dir;
    std::vector<std::string> files; // UTF-8 PO files
};

// A sample of system catalogs, decompiled and converted once for the whole suite.
const Corpus &corpus() {
    static const Corpus c = [] {
        Corpus out;
        if (!TestSupport::hasCommand("msgunfmt") || !TestSupport::hasCommand("msgconv"))
            return out;
        auto files = TestSupport::systemMOSample(0.02);
        out.dir = std::make_unique<TestSupport::TempDir>();
        std::string jobs;
        for (std::size_t i = 0; i < files.size(); ++i)
            jobs += files[i].string() + "\n" + (*out.dir / (std::to_string(i) + ".po")).string() + "\n";
        auto r = run(
            "xargs -d '\\n' -n 2 -P 4 sh -c "
            "'msgunfmt --force-po \"$0\" 2>/dev/null | msgconv --force-po -t UTF-8 > \"$1\" 2>/dev/null || "
            "rm -f \"$1\"'",
            jobs);
        if (r.status != 0)
            return out;
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto p = *out.dir / (std::to_string(i) + ".po");
            if (std::filesystem::exists(p) && std::filesystem::file_size(p) > 0)
                out.files.push_back(p.string());
        }
        return out;
    }();
    return c;
}

// The entries of PO text (blocks separated by blank lines), each with its string continuations joined
// onto their keyword line, so that two texts that differ only in where strings are wrapped compare equal.
std::vector<std::string> joinedEntries(const std::string &po) {
    std::vector<std::string> entries;
    std::vector<std::string> lines;
    auto flush = [&] {
        if (lines.empty())
            return;
        std::string e;
        for (const auto &l : lines)
            e += l + "\n";
        entries.push_back(e);
        lines.clear();
    };
    std::istringstream in(po);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            flush();
            continue;
        }
        std::size_t prefix = 0;
        for (std::string_view p : {"#~| ", "#~ ", "#| "})
            if (line.starts_with(p)) {
                prefix = p.size();
                break;
            }
        if (line.size() > prefix && line[prefix] == '"' && !lines.empty()) {
            lines.back().pop_back(); // the closing quote
            lines.back() += line.substr(prefix + 1);
        } else {
            lines.push_back(line);
        }
    }
    flush();
    return entries;
}

std::vector<std::string> rawEntries(const std::string &po) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < po.size()) {
        std::size_t end = po.find("\n\n", start);
        if (end == std::string::npos)
            end = po.size();
        entries.push_back(po.substr(start, end - start));
        start = end + 2;
    }
    return entries;
}

// GNU writes control characters raw where we write octal escapes.
bool hasRawControl(const std::string &text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7F)
            return true;
    return false;
}

} // namespace

TEST(POWriterCorpusTest, MatchesMsgcatEntryByEntry) {
    if (!TestSupport::hasCommand("msgcat"))
        GTEST_SKIP() << "msgcat is missing";
    const auto &c = corpus();
    if (c.files.empty())
        GTEST_SKIP() << "no system catalogs to decompile";
    std::size_t entries = 0, identical = 0, controls = 0;
    for (const auto &file : c.files) {
        SCOPED_TRACE(file);
        POCatalog catalog = POParser::parse(TestSupport::readFile(file));
        // Unwrapped: every entry is the same text, but for control characters GNU writes raw.
        auto gnu = run("msgcat --force-po --no-wrap " + shellQuote(file));
        ASSERT_EQ(gnu.status, 0) << gnu.err;
        auto ours = POWriter::serialize(catalog);
        auto gnuEntries = rawEntries(gnu.out), ourEntries = rawEntries(ours);
        ASSERT_EQ(gnuEntries.size(), ourEntries.size());
        for (std::size_t i = 0; i < gnuEntries.size(); ++i) {
            if (hasRawControl(gnuEntries[i])) {
                ++controls;
                continue;
            }
            EXPECT_EQ(ourEntries[i], gnuEntries[i]);
        }
        // Wrapped: the same entries, keywords and values; only the places of the breaks may differ.
        for (int width : {79, 40}) {
            auto wrapped = run("msgcat --force-po -w " + std::to_string(width) + " " + shellQuote(file));
            ASSERT_EQ(wrapped.status, 0) << wrapped.err;
            auto oursWrapped = POWriter::serialize(catalog, {std::nullopt, width});
            auto g = rawEntries(wrapped.out), o = rawEntries(oursWrapped);
            ASSERT_EQ(g.size(), o.size());
            auto gj = joinedEntries(wrapped.out), oj = joinedEntries(oursWrapped);
            for (std::size_t i = 0; i < g.size(); ++i) {
                ++entries;
                identical += g[i] == o[i];
                if (!hasRawControl(g[i])) {
                    EXPECT_EQ(oj[i], gj[i]) << "width " << width;
                }
            }
        }
    }
    std::cout << "[ info ] " << identical << " of " << entries
              << " wrapped entries are identical to msgcat's; " << controls
              << " entries hold control characters\n";
}

TEST(POWriterCorpusTest, RewritingIsAFixedPointAndMsgfmtAcceptsIt) {
    if (!TestSupport::hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is missing";
    const auto &c = corpus();
    if (c.files.empty())
        GTEST_SKIP() << "no system catalogs to decompile";
    TestSupport::TempDir dir;
    std::string list;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        SCOPED_TRACE(c.files[i]);
        POCatalog catalog = POParser::parse(TestSupport::readFile(c.files[i]));
        for (std::optional<std::int64_t> width :
             {std::optional<std::int64_t>(79), std::optional<std::int64_t>(40),
              std::optional<std::int64_t>()}) {
            POWriter::Options options{std::nullopt, width};
            std::string once = POWriter::serialize(catalog, options);
            POCatalog reread = POParser::parse(once);
            EXPECT_TRUE(reread.warnings.empty());
            ASSERT_EQ(POWriter::serialize(reread, options), once);
            if (width == 79) {
                auto out = dir / (std::to_string(i) + ".po");
                TestSupport::writeFile(out, once);
                list += c.files[i] + "\n" + out.string() + "\n";
            }
        }
    }
    // msgfmt -c refuses our text only where it refuses the text we read (msgunfmt's): a catalog without a
    // header entry, or plural messages with fewer forms than the header declares, stay as they were.
    auto fmt = run(
        "xargs -d '\\n' -n 1 -P 4 sh -c 'msgfmt -c -o /dev/null \"$0\" 2>/dev/null || echo \"$0\"'", list);
    ASSERT_EQ(fmt.status, 0) << fmt.err;
    std::set<std::string> refused;
    std::istringstream lines(fmt.out);
    for (std::string line; std::getline(lines, line);)
        refused.insert(line);
    std::size_t refusedInputs = 0;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        const bool input = refused.contains(c.files[i]);
        refusedInputs += input;
        const auto out = (dir / (std::to_string(i) + ".po")).string();
        if (refused.contains(out) && !input)
            ADD_FAILURE() << "msgfmt -c refuses our text of " << c.files[i] << ":\n"
                          << run("msgfmt -c -o /dev/null " + shellQuote(out)).err;
    }
    std::cout << "[ info ] msgfmt -c refuses " << refusedInputs << " of " << c.files.size()
              << " catalogs as msgunfmt writes them\n";
}
