// Real catalogs: the PO text that msgunfmt writes for the system's MO files must read back without a
// warning and with exactly the messages an independent reader finds in the MO files.

#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

using namespace VelaCore;
using TestSupport::run;
using TestSupport::shellQuote;

namespace {

using Key = std::tuple<std::optional<std::string>, std::string>;                // context, msgid
using Value = std::tuple<std::optional<std::string>, std::vector<std::string>>; // plural, forms

std::optional<std::string> optionalString(const nlohmann::json &j) {
    if (j.is_null())
        return std::nullopt;
    return j.get<std::string>();
}

TEST(POParserCorpusTest, MsgunfmtOutputOfSystemCatalogsReadsBackExactly) {
    if (!TestSupport::hasCommand("msgunfmt") || !TestSupport::hasCommand("python3"))
        GTEST_SKIP() << "needs msgunfmt and python3";
    auto files = TestSupport::systemMOSample(0.05);
    if (files.empty())
        GTEST_SKIP() << "no MO files under /usr/share/locale";
    TestSupport::TempDir dir;
    std::string list, jobs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        list += files[i].string() + "\n";
        jobs += files[i].string() + "\n" + (dir / (std::to_string(i) + ".po")).string() + "\n";
    }
    auto script = TestSupport::sourceDir() / "tests/fixtures/po/mo_entries.py";
    auto oracle = run("python3 " + shellQuote(script.string()), list);
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    auto unfmt =
        run("xargs -d '\\n' -n 2 -P 4 sh -c 'msgunfmt \"$0\" > \"$1\" 2> \"$1.err\" || echo \"$0\"'", jobs);
    ASSERT_EQ(unfmt.status, 0) << unfmt.err;
    ASSERT_EQ(unfmt.out, "") << "msgunfmt failed on these files";

    std::size_t index = 0, compared = 0;
    std::istringstream lines(oracle.out);
    for (std::string line; std::getline(lines, line); ++index) {
        auto record = nlohmann::json::parse(line);
        std::string path = record[0].get<std::string>();
        SCOPED_TRACE(path);
        ASSERT_EQ(path, files[index].string());
        std::string po = TestSupport::readFile(dir / (std::to_string(index) + ".po"));
        // Left out: a catalog that declares no charset yet holds bytes beyond ASCII, which msgunfmt drops
        // (saying so), so that its text holds other strings than the file.
        if (TestSupport::readFile(dir / (std::to_string(index) + ".po.err"))
                .find("invalid multibyte sequence") != std::string::npos)
            continue;
        POCatalog catalog = POParser::parse(po);
        // Bytes that are valid UTF-8 are read as UTF-8 whatever charset the header declares, where the
        // oracle decodes in the declared one (ASCII when none is declared, as Python's gettext does).
        const auto &oracleEntries = record[3].is_null() ? record[1] : record[3];
        if (!record[3].is_null())
            EXPECT_FALSE(catalog.convertedFromLegacyEncoding);
        if (oracleEntries.is_null()) {
            // Bytes invalid in the declared charset: the oracle cannot read them, the reader must say so.
            ASSERT_EQ(record[4], "decode") << record[4];
            EXPECT_TRUE(catalog.hasLossyParse());
            continue;
        }
        if (po.empty()) {
            // msgunfmt writes nothing for a catalog that holds only its header.
            EXPECT_LE(oracleEntries.size(), 1u);
            continue;
        }
        EXPECT_TRUE(catalog.warnings.empty())
            << catalog.warnings.front().line << ": " << catalog.warnings.front().message;
        std::map<Key, Value> expected, got;
        for (const auto &e : oracleEntries)
            expected[{optionalString(e[0]), e[1].get<std::string>()}] = {
                optionalString(e[2]), e[3].get<std::vector<std::string>>()};
        for (const auto &e : catalog.entries) {
            EXPECT_FALSE(e.isObsolete);
            got[{e.context, e.msgid}] = {e.msgidPlural, e.translations};
        }
        EXPECT_EQ(got.size(), catalog.entries.size()) << "duplicate messages";
        // msgunfmt also writes the system-dependent strings, which the oracle only counts.
        EXPECT_EQ(got.size(), expected.size() + record[2].get<std::size_t>());
        int reported = 0;
        for (const auto &[k, v] : expected) {
            auto it = got.find(k);
            if (it == got.end())
                ADD_FAILURE() << "missing: " << std::get<1>(k);
            else if (it->second != v)
                ADD_FAILURE() << "differs: " << std::get<1>(k)
                              << "\n got:      " << ::testing::PrintToString(it->second)
                              << "\n expected: " << ::testing::PrintToString(v);
            else
                continue;
            if (++reported == 3)
                break;
        }
        ++compared;
    }
    EXPECT_EQ(index, files.size());
    EXPECT_GT(compared, files.size() / 2);
}

} // namespace
