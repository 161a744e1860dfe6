#include "app/state/FoldedSearchTexts.h"

#include "core/text/Unicode.h"

#include <gtest/gtest.h>

#include <atomic>

#include <string>
#include <vector>

using namespace VelaUI;
using VelaCore::POEntry;

namespace {

// Entries of every shape the searchable text draws on, over more than two blocks: ASCII and accented,
// plural, with context, comments and flags, obsolete, and header-like ones (an empty msgid) among them.
// The expected texts fold each searchable text whole, so lines folded one by one must give the same.
std::vector<POEntry> catalog(std::size_t count) {
    std::vector<POEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        POEntry &e = entries[i];
        if (i % 5000 == 0) {
            e.translations = {"Language: uk\n"};
            continue;
        }
        e.msgid = "Open File " + std::to_string(i);
        switch (i % 4) {
        case 0: // a line feed inside the msgid
            e.msgid += "\nÉTAT Ǆ";
            e.translations = {"Відкрити ФАЙЛ " + std::to_string(i)};
            break;
        case 1:
            e.msgidPlural = "%d Files";
            e.translations = {"École", "", "STRASSE Straße"};
            e.context = "Menu";
            break;
        case 2:
            e.translatorComments = {"Çа", "\u0301Acute first", "e\u0301"}; // lines that begin with a mark
            e.flags = {"c-format"};
            e.references = {"src/a.c:" + std::to_string(i)};
            e.isObsolete = true;
            break;
        default:
            break; // untranslated
        }
    }
    return entries;
}

// What a search compares each entry with: its searchable text folded on its own.
void expectTexts(const FoldedSearchTexts &texts, const std::vector<POEntry> &entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string expected =
            entries[i].isHeader() ? std::string() : VelaCore::Unicode::searchFolded(entries[i].searchableText());
        ASSERT_EQ(texts.text(i), expected) << "entry " << i;
    }
}

} // namespace

TEST(FoldedSearchTextsTest, EachEntryGetsItsOwnFoldedTextAcrossBlocks) {
    const auto entries = catalog(2 * FoldedSearchTexts::entriesPerBlock + 17);
    FoldedSearchTexts texts;
    texts.update(entries);
    expectTexts(texts, entries);
    EXPECT_EQ(texts.text(1), "open file 1\n%d files\nmenu\necole\n\nstrasse strasse");

    // Entries on both sides of a block's edge, the last entry and an empty catalog.
    const std::size_t edge = FoldedSearchTexts::entriesPerBlock;
    EXPECT_EQ(texts.text(edge - 1), VelaCore::Unicode::searchFolded(entries[edge - 1].searchableText()));
    EXPECT_EQ(texts.text(edge), VelaCore::Unicode::searchFolded(entries[edge].searchableText()));
    FoldedSearchTexts none;
    none.update({});
}

TEST(FoldedSearchTextsTest, EditedEntriesAreFoldedAgainBeforeAndPastTheRefoldThreshold) {
    auto entries = catalog(FoldedSearchTexts::entriesPerBlock + 300);
    const std::size_t threshold = entries.size() / 4 + 64;
    FoldedSearchTexts texts;
    texts.invalidate(3); // nothing kept yet: ignored
    texts.update(entries);

    // A few edits, the same entry edited twice, an entry turned header-like, an index past the end.
    entries[7].translations = {"Ґанок"};
    entries[8].msgid.clear();
    texts.invalidate(7);
    texts.invalidate(8);
    texts.invalidate(7);
    texts.invalidate(entries.size() + 5);
    texts.update(entries);
    EXPECT_EQ(texts.text(7), "open file 7\nґанок");
    EXPECT_EQ(texts.text(8), "");
    expectTexts(texts, entries);

    // Edits in rounds until well past the threshold: an edited entry edited again, and the full refold
    // that drops the texts kept apart, leave every text current.
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t i = round * threshold / 2; i < (round + 1) * threshold / 2 + 10; ++i) {
            entries[i].translatorComments = {"Ÿ round " + std::to_string(round)};
            texts.invalidate(i);
        }
        texts.update(entries);
        expectTexts(texts, entries);
    }
}

TEST(FoldedSearchTextsTest, ANewEntryCountOrACatalogReplacedFoldsEverythingAgain) {
    auto entries = catalog(1000);
    FoldedSearchTexts texts;
    texts.update(entries);
    entries[5].translations = {"Zürich"};
    texts.invalidate(5);

    // Entries removed: nothing is invalidated for them, the count alone tells.
    entries.erase(entries.begin(), entries.begin() + 3);
    texts.update(entries);
    EXPECT_EQ(texts.text(2), "open file 5\n%d files\nmenu\nzurich");
    expectTexts(texts, entries);

    entries.push_back(entries[10]);
    entries.back().msgid = "Ärger";
    texts.update(entries);
    expectTexts(texts, entries);

    texts.clear();
    const auto other = catalog(40);
    texts.update(other);
    expectTexts(texts, other);
}

// A worker stopped partway leaves whole blocks only; the next job and the next update fold the rest, and an
// edit made after the worker stopped is folded again wherever its block came from.
TEST(FoldedSearchTextsTest, AWorkerStoppedPartwayLeavesTheRestToTheNextJobOrUpdate) {
    auto entries = catalog(4 * FoldedSearchTexts::entriesPerBlock + 9);
    for (const std::size_t stopAfter : {0, 1, 40, 100000}) {
        SCOPED_TRACE(stopAfter);
        FoldedSearchTexts texts;
        auto job = texts.job(entries.size());
        ASSERT_TRUE(job);
        std::atomic<std::size_t> asked{0};
        job->run(entries, [&] { return asked.fetch_add(1) >= stopAfter; });
        texts.take(*job);

        entries[2].translations = {"Ключ " + std::to_string(stopAfter)};
        entries[3 * FoldedSearchTexts::entriesPerBlock + 1].translations = {"Ǆ " + std::to_string(stopAfter)};
        texts.invalidate(2);
        texts.invalidate(3 * FoldedSearchTexts::entriesPerBlock + 1);
        if (auto rest = texts.job(entries.size())) {
            rest->run(entries, [] { return false; });
            texts.take(*rest);
        }
        EXPECT_EQ(texts.job(entries.size()), nullptr);
        texts.update(entries);
        expectTexts(texts, entries);
    }
}

// Blocks folded for a catalog the texts no longer follow are dropped; many edits send their blocks back to
// a worker rather than folding each entry at the next keystroke.
TEST(FoldedSearchTextsTest, AJobForAnotherCatalogIsDroppedAndManyEditsGoBackToAWorker) {
    auto entries = catalog(2 * FoldedSearchTexts::entriesPerBlock);
    FoldedSearchTexts texts;
    auto old = texts.job(entries.size());
    old->run(entries, [] { return false; });
    texts.clear();
    const auto other = catalog(FoldedSearchTexts::entriesPerBlock + 3);
    texts.take(*old);
    texts.update(other);
    expectTexts(texts, other);

    texts.update(entries);
    for (std::size_t i = 10; i < 200; ++i) {
        entries[i].translatorComments = {"Ŀ " + std::to_string(i)};
        texts.invalidate(i);
    }
    auto job = texts.job(entries.size());
    ASSERT_TRUE(job);
    job->run(entries, [] { return false; });
    texts.take(*job);
    EXPECT_EQ(texts.job(entries.size()), nullptr);
    texts.update(entries);
    expectTexts(texts, entries);
}
