/*
 * Checks BoxedText, TextList and InlineTextList against the standard types they stand in for,
 * std::optional<std::string> and std::vector<std::string>, and then the same kinds of use on the
 * fields of POEntry. The list tests are typed and run once for each list type; the largest applies
 * every random edit to a list and to a vector and compares the two after each step. Other tests
 * pin what the standard types do not promise, such as object size, exact capacity and the state
 * left after a move. The tests share no state, so they can run in any order.
 */
#include "core/model/CompactText.h"
#include "core/model/POEntry.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

using namespace VelaCore;

namespace {

// The const parameter selects the read-only conversion. The result is a reference, so it must not
// be used after the box it came from has changed or gone.
const std::optional<std::string> &asOptional(const BoxedText &box) {
    return box;
}

} // namespace

TEST(BoxedTextTest, ReadsAndWritesLikeAnOptionalText) {
    BoxedText box;
    EXPECT_FALSE(box.has_value());
    EXPECT_FALSE(box);
    EXPECT_EQ(box, std::nullopt);
    EXPECT_EQ(box.value_or("fallback"), "fallback");
    // The cast discards the result on purpose; only the exception matters.
    EXPECT_THROW((void)box.value(), std::bad_optional_access);

    box = "";
    EXPECT_TRUE(box); // present but empty differs from absent
    EXPECT_NE(box, std::nullopt);
    EXPECT_EQ(*box, "");

    box = std::string("long enough to live on the heap, not in place");
    box->append("!");
    EXPECT_EQ(box.value(), "long enough to live on the heap, not in place!");
    // The assigned text has 45 characters and append adds one.
    EXPECT_EQ(box->size(), 46u);

    // The arguments go to a constructor of std::string, so 3 and 'x' give "xxx" in place of the
    // former text.
    box.emplace(3, 'x');
    // Comparison has to work with the box on either side, against plain text as well as against an
    // optional.
    EXPECT_EQ(box, "xxx");
    EXPECT_EQ("xxx", box);
    EXPECT_EQ(box, std::optional<std::string>("xxx"));
    EXPECT_EQ(std::optional<std::string>("xxx"), box);
    EXPECT_NE(box, std::optional<std::string>());
    EXPECT_NE(box, "xx");

    // An empty optional must clear a box that holds text, just as nullopt and reset do below.
    box = std::optional<std::string>();
    EXPECT_FALSE(box);
    box = std::optional<std::string>("from optional");
    EXPECT_EQ(box, "from optional");
    box = std::nullopt;
    EXPECT_FALSE(box);
    box = BoxedText(std::string_view("view")); // explicit, as for std::optional<std::string>
    EXPECT_EQ(box, "view");
    box.reset();
    EXPECT_EQ(box, BoxedText());
    static_assert(!std::is_convertible_v<std::string_view, BoxedText>);
    // The size of one pointer leaves no room in the box for a string or a separate presence flag.
    static_assert(sizeof(BoxedText) == sizeof(void *));
}

TEST(BoxedTextTest, CopiesAreDeepAndMovesLeaveTheSourceAbsent) {
    BoxedText a = std::string("original text that is longer than a short string");
    BoxedText b = a;
    *b += " changed";
    // Would fail if the copy shared its text with the source, since the append went through the
    // copy.
    EXPECT_EQ(a, "original text that is longer than a short string");
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);
    // An assignment that freed the old text before copying the new one would lose it here.
    b = b; // self-assignment keeps the text
    EXPECT_EQ(b, a);

    BoxedText moved = std::move(a);
    EXPECT_EQ(moved, b);
    // Stricter than std::optional, which still holds a value after being moved from.
    EXPECT_FALSE(a); // NOLINT(bugprone-use-after-move)
    // A box that was moved from can take a new text.
    a = std::move(moved);
    EXPECT_EQ(a, b);
}

TEST(BoxedTextTest, BindsToOptionalReferencesWithoutSettingUpStorageForReading) {
    BoxedText absent, other;
    // Reading an absent box, even a non-const one, yields the one shared absent optional: nothing was set up.
    const std::optional<std::string> &r1 = absent;
    const std::optional<std::string> &r2 = other;
    // Compares addresses, not texts: both absent boxes refer to the same object.
    EXPECT_EQ(&r1, &r2);
    EXPECT_FALSE(r1.has_value());
    std::optional<std::string> copy = asOptional(absent);
    EXPECT_FALSE(copy);

    BoxedText present = std::string("x");
    const std::optional<std::string> &r3 = present;
    EXPECT_EQ(r3, "x");
    // The optional seen through the reference holds the very string that the box gives, so reading
    // through it sees later changes to the box's text.
    EXPECT_EQ(&*r3, &*present); // no copy

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Writing through a reference or pointer, as code written for std::optional fields does.
    std::optional<std::string> &w = absent;
    EXPECT_FALSE(absent); // storage is set up, the text is still absent
    // One box now has storage and the other has none, yet they must compare equal, because only
    // the presence and the content of the text count.
    EXPECT_EQ(absent, other);
    EXPECT_FALSE(BoxedText(absent));
    // The reference stays bound to the optional inside the box, so a later write through it shows
    // up in the box.
    w = "written";
    EXPECT_EQ(absent, "written");
    // Taking the address of a box gives a pointer to its optional, not to the box itself.
    std::optional<std::string> *p = &other;
    *p = "through a pointer";
    EXPECT_EQ(other, "through a pointer");
#pragma GCC diagnostic pop
}

// Both lists against std::vector<std::string> as the oracle, through seeded random edit sequences that
// grow past the inline element, shrink back, and pass elements of the list itself as arguments.
template <class List> class TextListsTest : public ::testing::Test {};
using TextLists = ::testing::Types<TextList, InlineTextList>;
// Each TYPED_TEST below is compiled and run separately for both list types, with TypeParam naming
// the current one.
TYPED_TEST_SUITE(TextListsTest, TextLists);

TYPED_TEST(TextListsTest, EditsMatchStdVector) {
    using List = TypeParam;
    // The seed is fixed, so the round and step printed on a failure can be reached again.
    std::mt19937 random(20240611);
    auto text = [&] {
        // Short texts stay in place inside std::string, long ones allocate: both must survive moves.
        std::string s = std::to_string(random() % 1000);
        if (random() % 2)
            s += " and a tail long enough to be allocated on the heap";
        return s;
    };
    // Each round starts from an empty list, so the first growth steps are repeated 200 times with
    // different edits.
    for (int round = 0; round < 200; ++round) {
        List list;
        std::vector<std::string> expected;
        for (int step = 0; step < 40; ++step) {
            const std::size_t n = expected.size();
            // Runs from 0 to n, so it can also name the end, which is valid for an insertion.
            // Where an element is needed, pos % n brings it back in range: with n = 3, pos 3
            // inserts at the end but selects element 0.
            const std::size_t pos = n ? random() % (n + 1) : 0;
            const unsigned op = random() % 14;
            switch (op) {
            case 0: {
                auto s = text();
                list.push_back(s);
                expected.push_back(s);
                break;
            }
            case 1: {
                auto s = text();
                EXPECT_EQ(list.emplace_back(s), s);
                expected.emplace_back(s);
                break;
            }
            case 2:
                if (n) { // an element of the list itself, which growing may move
                    list.push_back(list[pos % n]);
                    expected.push_back(expected[pos % n]);
                }
                break;
            case 3: {
                auto s = text();
                // The returned iterator must point at the new element, even if the insertion moved
                // the list to other storage.
                EXPECT_EQ(*list.insert(list.begin() + pos, s), s);
                expected.insert(expected.begin() + pos, s);
                break;
            }
            case 4: {
                std::vector<std::string> more{text(), text(), text()};
                // Inserting three texts at once takes the inline list past its single place in one
                // call.
                list.insert(list.begin() + pos, more.begin(), more.end());
                expected.insert(expected.begin() + pos, more.begin(), more.end());
                break;
            }
            case 5:
                if (n) {
                    // The argument refers to the list's own last element, which the insertion may
                    // shift or move before it is copied. The vector gets a separate copy, so the
                    // expected texts do not depend on how it treats such an argument.
                    list.insert(list.begin() + pos, 2, list[n - 1]);
                    expected.insert(expected.begin() + pos, 2, std::string(expected[n - 1]));
                }
                break;
            case 6:
                if (n) {
                    // After the erase, the returned iterator stands where the removed element was,
                    // so its index is unchanged.
                    auto it = list.erase(list.begin() + pos % n);
                    EXPECT_EQ(it - list.begin(), static_cast<std::ptrdiff_t>(pos % n));
                    expected.erase(expected.begin() + pos % n);
                }
                break;
            case 7: {
                // Takes the first half of what follows pos: with n = 5 and pos = 1, last is 3 and
                // elements 1 and 2 go. With pos at n or n - 1 the range is empty, which must be
                // accepted and change nothing.
                const std::size_t last = pos + (n - pos) / 2;
                list.erase(list.begin() + pos, list.begin() + last);
                expected.erase(expected.begin() + pos, expected.begin() + last);
                break;
            }
            case 8: {
                // A size of 0 to 4 may cut the list short or extend it with empty texts.
                const std::size_t size = random() % 5;
                list.resize(size);
                expected.resize(size);
                break;
            }
            case 9:
                if (n) {
                    // The fill value is an element of the list, so it must stay readable while the
                    // list grows by two.
                    list.resize(n + 2, list[0]);
                    expected.resize(n + 2, std::string(expected[0]));
                }
                break;
            case 10: {
                // A count of 0 must leave the list empty.
                const std::size_t count = random() % 3;
                auto s = text();
                list.assign(count, s);
                expected.assign(count, s);
                break;
            }
            case 11:
                if (n) {
                    list.pop_back();
                    expected.pop_back();
                }
                break;
            case 12:
                // Clears in only one of four draws of this case, about one step in 56, so that
                // lists have time to grow.
                if (random() % 4 == 0) {
                    list.clear();
                    expected.clear();
                }
                break;
            case 13: {
                List copy = list; // round trips through copy and move keep the texts
                List moved = std::move(copy);
                // Assigns over a list that may already hold texts, which must be released or
                // reused correctly.
                list = moved;
                EXPECT_TRUE(copy.empty()); // NOLINT(bugprone-use-after-move)
                break;
            }
            }
            // An assertion, not an expectation: after the first difference later steps would only
            // repeat the mismatch, so the test stops here.
            ASSERT_EQ(list, expected) << "round " << round << " step " << step;
            ASSERT_EQ(list.size(), expected.size());
            ASSERT_EQ(list.empty(), expected.empty());
            if (n) {
                ASSERT_LE(list.size(), list.capacity());
            }
        }
    }
}

TYPED_TEST(TextListsTest, ConvertsToAndFromStdVector) {
    using List = TypeParam;
    const std::vector<std::string> texts{"a", "b", "a text long enough to be allocated on the heap"};
    List list = texts;
    EXPECT_EQ(list, texts);
    EXPECT_EQ(texts, list);
    EXPECT_NE(list, std::vector<std::string>{"a"});
    // The list converts back to a vector without a cast, so code that takes a vector can accept
    // it.
    std::vector<std::string> back = list;
    EXPECT_EQ(back, texts);
    std::span<const std::string> view = list;
    EXPECT_EQ(view.size(), 3u);
    // The span points into the list's own storage; it copies nothing and is valid only until the
    // list reallocates or is destroyed.
    EXPECT_EQ(view.data(), list.data());

    std::vector<std::string> source = texts;
    list = std::move(source);
    EXPECT_EQ(list, texts);
    list = {"only"};
    EXPECT_EQ(list, std::vector<std::string>{"only"});
    // Empty braces must mean an empty list, not a list with one empty text.
    list = {};
    EXPECT_TRUE(list.empty());
    list.assign({"x", "y"});
    EXPECT_EQ(list.front(), "x");
    EXPECT_EQ(list.back(), "y");
    EXPECT_EQ(list.at(1), "y");
    // With two texts the last valid index is 1, so 2 must throw.
    EXPECT_THROW((void)list.at(2), std::out_of_range);
    EXPECT_EQ(std::vector<std::string>(list.rbegin(), list.rend()), (std::vector<std::string>{"y", "x"}));
    // Returns the number of texts removed, as std::erase_if does for a vector.
    EXPECT_EQ(erase_if(list, [](const std::string &s) { return s == "x"; }), 1u);
    EXPECT_EQ(list, std::vector<std::string>{"y"});
}

TYPED_TEST(TextListsTest, CopiesAreDeep) {
    using List = TypeParam;
    List a{"first text, long enough to be allocated", "second"};
    List b = a;
    // Changes one text and then the length of the copy; neither may reach the source.
    b[0] += " and changed";
    b.push_back("third");
    EXPECT_EQ(a, (std::vector<std::string>{"first text, long enough to be allocated", "second"}));
    EXPECT_EQ(b.size(), 3u);
    a = a; // self-assignment
    EXPECT_EQ(a.size(), 2u);
    // A move onto itself must keep both texts here, which the standard does not promise for
    // std::vector.
    a = std::move(a);
    EXPECT_EQ(a.size(), 2u);
}

TEST(TextListTest, TakesOnePointerAndAllocatesNothingWhenEmpty) {
    // With just one pointer in the object, the size and capacity cannot be stored beside it.
    static_assert(sizeof(TextList) == sizeof(void *));
    TextList list;
    EXPECT_EQ(list.capacity(), 0u);
    // Loops over an empty list must work even though it has no room for any text.
    EXPECT_EQ(list.begin(), list.end());
    list.reserve(5);
    // Asks for exactly five, where std::vector promises only at least that many.
    EXPECT_EQ(list.capacity(), 5u);
    std::string *before = list.data();
    for (int i = 0; i < 5; ++i)
        list.emplace_back("t");
    EXPECT_EQ(list.data(), before); // reserved room is used before growing
}

TEST(InlineTextListTest, KeepsOneTextInPlaceAndGrowsPastIt) {
    InlineTextList list;
    // The inline place counts as capacity before anything has been added.
    EXPECT_EQ(list.capacity(), 1u);
    list.push_back("a text long enough to be allocated on the heap");
    EXPECT_EQ(list.capacity(), 1u);
    EXPECT_EQ(list.data(), &list.front());
    // The text is too long for the string's own short buffer, so its characters are on the heap.
    // Moving the string hands that buffer over, and the address stays the same; a copy would show
    // a new one.
    const char *chars = list.front().data();
    list.push_back("second");
    EXPECT_GE(list.capacity(), 2u);
    EXPECT_EQ(list.front().data(), chars); // the first text moved, its characters did not
    EXPECT_EQ(list, (std::vector<std::string>{"a text long enough to be allocated on the heap", "second"}));
    list.clear();
    // Unlike std::vector, which keeps its capacity on clear, this list gives its grown storage
    // back.
    EXPECT_EQ(list.capacity(), 1u); // back in place, nothing held
    list.resize(1);
    EXPECT_EQ(list, std::vector<std::string>{""});
    InlineTextList copy = InlineTextList{"a", "b"};
    // Leaves one text in a list that has held two, so the next copy shows that room is chosen by
    // the number of texts, not by the source's storage.
    copy.pop_back();
    InlineTextList compact = copy;
    EXPECT_EQ(compact.capacity(), 1u); // a copy of one text is held in place again
}

TEST(POEntryCompactFieldsTest, EntryIsSmallAndCopiesEveryField) {
    // An upper bound: a new or larger field that pushes the entry past 240 bytes fails here.
    EXPECT_LE(sizeof(POEntry), 240u);
    POEntry a;
    a.msgid = "id";
    a.translations = {"translation"};
    a.references = {"file.c:1"};
    a.previousMsgid = "old";
    a.domain = "messages";
    a.msgidPlural = "ids";
    a.extractedComments = {"note"};
    a.isObsolete = true;
    POEntry b = a;
    EXPECT_EQ(a, b);
    // Equal entries must have equal hashes, or unordered containers would fail to find them.
    EXPECT_EQ(std::hash<POEntry>{}(a), std::hash<POEntry>{}(b));
    // The edits below use element writes, appends, a write through the box and a reset, and each
    // must leave the first entry as it was.
    b.translations[0] = "other";
    b.references.push_back("file.c:2");
    *b.previousMsgid = "older";
    b.domain.reset();
    EXPECT_EQ(a.translations, std::vector<std::string>{"translation"});
    EXPECT_EQ(a.references, std::vector<std::string>{"file.c:1"});
    EXPECT_EQ(a.previousMsgid, "old");
    EXPECT_EQ(a.domain, "messages");
    EXPECT_TRUE(b.isObsolete); // kept beside the translations' storage
    // Adding a second form may move the translations to new storage, and the obsolete flag has to
    // move with them.
    b.translations.push_back("plural");
    EXPECT_TRUE(b.isObsolete);
    b.isObsolete = false;
    // Changing the flag must not disturb the texts.
    EXPECT_EQ(b.translations, (std::vector<std::string>{"other", "plural"}));
}

TEST(POEntryCompactFieldsTest, EqualityAndHashTreatEquivalentTextsAsEqualInEveryCompactField) {
    // Both spell the same word with an accent. The first uses the single code point U+00E9, the
    // second a plain e followed by the combining accent U+0301, so they take 5 and 6 bytes but are
    // canonically equivalent in Unicode.
    const std::string composed = "caf\xC3\xA9", decomposed = "cafe\xCC\x81";
    using Setter = std::function<void(POEntry &, const std::string &)>;
    // Pairs a field name, printed on failure, with a function that puts a text in that field. The
    // text stands first, last or alone in the lists, so a comparison that looks only at the first
    // element would fail.
    const std::vector<std::pair<const char *, Setter>> fields{
        {"translatorComments",
         [](POEntry &e, const std::string &t) {
             e.translatorComments = {"x", t};
         }},
        {"extractedComments", [](POEntry &e, const std::string &t) { e.extractedComments = {t}; }},
        {"references", [](POEntry &e, const std::string &t) { e.references = {t}; }},
        {"flags",
         [](POEntry &e, const std::string &t) {
             e.flags = {t, "y"};
         }},
        {"previousContext", [](POEntry &e, const std::string &t) { e.previousContext = t; }},
        {"previousMsgid", [](POEntry &e, const std::string &t) { e.previousMsgid = t; }},
        {"previousMsgidPlural", [](POEntry &e, const std::string &t) { e.previousMsgidPlural = t; }},
        {"otherComments", [](POEntry &e, const std::string &t) { e.otherComments = {t}; }},
        {"domain", [](POEntry &e, const std::string &t) { e.domain = t; }},
        {"msgidPlural", [](POEntry &e, const std::string &t) { e.msgidPlural = t; }},
        {"translations",
         [](POEntry &e, const std::string &t) {
             e.translations = {"a", "b", t};
         }},
    };
    for (const auto &[name, set] : fields) {
        // The three copies differ from this entry only in the field under test, so a failure
        // points at that field.
        POEntry base;
        base.msgid = "m";
        POEntry a = base, b = base, c = base;
        set(a, composed);
        set(b, decomposed);
        set(c, "cafe");
        EXPECT_EQ(a, b) << name;
        // The hash has to follow the same equivalence as the comparison; hashing the raw bytes
        // would separate these two.
        EXPECT_EQ(std::hash<POEntry>{}(a), std::hash<POEntry>{}(b)) << name;
        // Dropping the accent is a real difference, so equivalence must not go as far as ignoring
        // accents.
        EXPECT_NE(a, c) << name;
        EXPECT_NE(a, base) << name;
        set(c, "");
        EXPECT_NE(c, base) << name; // an empty text present differs from none
    }
}
