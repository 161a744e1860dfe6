// The AI translation session on a virtual clock with a scripted stand-in for the provider: what it works
// out at creation, when it may start, how batches go out and come back, what is written, and how a run ends.

#include "app/state/ai/AITranslationSession.h"
#include "app/facts/SettingsStore.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/ai/AITranslationError.h"
#include "core/extraction/Cancellation.h"
#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace VelaUI;
using VelaCore::POEntry;
using Phase = AITranslationSession::Phase;

namespace {

// Three forms picked by the last digits: n = 1 or 21 gives 0, n = 3 gives 1, and n = 11 or 12
// gives 2 because the n%100 tests take the teens out of the first two branches. A plural entry
// under this header therefore needs three strings to be complete.
constexpr char ukrainianPlural[] =
    "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);";

// An empty argument leaves its field out altogether, so header("") has no Language line rather
// than a blank one. The doubled escapes put a literal backslash and n inside the PO string, while
// the single one ends the source line. The extra newline at the end separates the header from the
// first entry.
std::string header(const std::string &language = "uk", const std::string &plural = ukrainianPlural) {
    std::string text = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    if (!language.empty())
        text += "\"Language: " + language + "\\n\"\n";
    if (!plural.empty())
        text += "\"Plural-Forms: " + plural + "\\n\"\n";
    return text + "\n";
}

// `count` untranslated entries "Entry 1", "Entry 2", ...
std::string emptyEntries(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "msgid \"Entry " + std::to_string(i) + "\"\nmsgstr \"\"\n\n";
    return text;
}

// The tests drive a run by hand. makeSession routes provider calls into `requests`, startRun gets
// the first one sent, and answer or failWith completes a request by its index and then runs the
// posted work, which lets the session write the result and send its next request. Each test checks
// the document, the counters of the session and the collected status texts between those steps.
class AITranslationSessionTest : public testing::Test {
protected:
    // The completion is kept next to its items so that a test decides when a request ends and how,
    // even after the run itself is over.
    struct Request {
        std::vector<AITranslationRequestItem> items;
        AITranslationSession::TranslateCompletion done;
    };

    AITranslationSessionTest()
        : preferences(std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>())) {
        preferences->setSelectFirstUntranslated(false);
        // A stored OpenAI key lets a session made without a key of its own start. Tests about a
        // missing key have to clear this map first.
        keys.keys[keychainAccount(AIProvider::openai)] = "sk-test";
    }

    // The catalog is parsed from the same text that goes into the file, so both agree at the
    // start. Opening twice under one name writes the same path again, so a test that needs two
    // files passes a second name.
    std::shared_ptr<PODocument> open(const std::string &po, const std::string &name = "uk.po") {
        const auto path = dir / name;
        // Binary mode keeps the line ends as given. The temporary stream closes at the end of this
        // statement, so the file is complete before the document receives its path.
        std::ofstream(path, std::ios::binary) << po;
        auto catalog = VelaCore::POParser::parseText(po);
        auto document = std::make_shared<PODocument>(path, std::move(catalog), preferences, scheduler);
        document->onStatus = [this](const std::string &text) { statuses.push_back(text); };
        return document;
    }

    // A session whose provider is the test: every request waits in `requests` until answered.
    std::unique_ptr<AITranslationSession> makeSession(std::shared_ptr<PODocument> document,
                                                      std::optional<std::string> apiKey = std::nullopt) {
        // Without `apiKey` the session has to get the key from `keys`; a given one is passed on as
        // it is.
        return std::make_unique<AITranslationSession>(
            std::move(document), preferences, keys, std::move(apiKey),
            [this](std::vector<AITranslationRequestItem> items,
                   AITranslationSession::TranslateCompletion done) {
                // Requests are appended and never removed, so an index stands for the sending
                // order even after earlier requests were answered.
                requests.push_back({std::move(items), std::move(done)});
            });
    }

    // Starts with consent and lets the run send its first request.
    void startRun(AITranslationSession &session) {
        session.setConsentGiven(true);
        // A failed ASSERT leaves only this helper, not the test that called it. The message shows
        // the blocking reason, which tells why the run never began.
        ASSERT_TRUE(session.canStart()) << session.startBlockedReason().value_or("");
        session.start();
        scheduler.runPosted();
    }

    // Every item answered with "<msgid> uk" in each expected form.
    static AITranslations translateAll(const std::vector<AITranslationRequestItem> &items,
                                       std::size_t forms = 1) {
        // Answers are keyed by item id, so their order does not matter. A plural item gets `forms`
        // equal strings; with the default of one it falls short under a three-form header, so the
        // test with plural entries puts in its own answers for them.
        AITranslations answer;
        for (const auto &item : items)
            answer[item.id] = std::vector<std::string>(item.msgidPlural ? forms : 1, item.msgid + " uk");
        return answer;
    }

    void answer(std::size_t index, AITranslations translations) {
        ASSERT_LT(index, requests.size());
        requests[index].done(Outcome<AITranslations>::success(std::move(translations)));
        // The completion alone is not enough: the session goes on in posted work, so without this
        // call a test would look at the state before the answer was handled.
        scheduler.runPosted();
    }
    void fail(std::size_t index, const std::exception &error) {
        ASSERT_LT(index, requests.size());
        requests[index].done(Outcome<AITranslations>::failure(std::make_exception_ptr(error)));
        scheduler.runPosted();
    }
    // A template, because make_exception_ptr stores a copy of the static type it is given. The
    // session must still be able to tell a cut answer, a cancellation and an HTTP error apart.
    template <typename Error> void failWith(std::size_t index, Error error) {
        ASSERT_LT(index, requests.size());
        requests[index].done(Outcome<AITranslations>::failure(std::make_exception_ptr(std::move(error))));
        scheduler.runPosted();
    }

    // Returns the first entry with this msgid, as a reference into the live catalog of the
    // document. Copy what has to outlast a change to the catalog, as the tests do with ids.
    static const POEntry &entry(const PODocument &document, const std::string &msgid) {
        for (const POEntry &e : document.catalog().entries)
            if (e.msgid == msgid)
                return e;
        // Static, so that the returned reference stays valid when nothing matches. ADD_FAILURE
        // marks the test as failed without returning, which a function with a return value needs.
        static const POEntry none;
        ADD_FAILURE() << "no entry " << msgid;
        return none;
    }

    TestSupport::TempDir dir;
    // Posted work stands still until a test calls runPosted. This lets a test slip an edit, a stop
    // or a late answer between two steps of a run.
    TestSupport::ManualScheduler scheduler;
    std::shared_ptr<Preferences> preferences;
    TestSupport::FakeAIKeyStore keys;
    // Documents opened by the fixture all append here, so comparing the whole vector also proves
    // how often a status was reported.
    std::vector<std::string> statuses;
    std::vector<Request> requests;
};

// --- Creation and the start conditions -------------------------------------------------------------------

TEST_F(AITranslationSessionTest, LanguageOfTheHeader) {
    struct LanguageCase {
        std::string language;
        std::string name; // for the prompt
        bool valid;
    };
    // The name comes from the language part alone: region and script modifier are dropped, so
    // "sr_RS@latin" is simply Serbian. Being well formed and having a known name are separate
    // questions, as "qqx" passes without a name while "ukrainian" fails.
    const LanguageCase cases[] = {
        {"uk", "Ukrainian", true},
        {"pt-BR", "Portuguese", true},
        {"uk_UA@latin", "Ukrainian", true},
        {"sr_RS@latin", "Serbian", true},
        {"qqx", "qqx", true}, // no name known: the code itself
        {"ukrainian", "ukrainian", false},
        {"u", "u", false},
        {"uk UA", "uk UA", false},
    };
    for (const LanguageCase &c : cases) {
        auto session = makeSession(open(header(c.language) + emptyEntries(1)));
        EXPECT_EQ(session->targetLanguage(), c.language);
        EXPECT_EQ(session->targetLanguageName(), c.name) << c.language;
        if (c.valid) {
            EXPECT_EQ(session->configurationError(), std::nullopt) << c.language;
        } else {
            EXPECT_EQ(session->configurationError(),
                      "Код мови «" + c.language +
                          "» у заголовку файлу некоректний. Виправте його у властивостях перекладу.");
            // Consent is not given here either, yet the language error is the reason reported, so
            // a configuration error comes before the consent check.
            EXPECT_EQ(session->startBlockedReason(), session->configurationError());
        }
    }
}

TEST_F(AITranslationSessionTest, AMissingLanguageBlocksTheStartWithoutAConfigurationError) {
    auto session = makeSession(open(header("") + emptyEntries(2)));
    // Consent is given so that the missing language is what blocks the start. Unlike a malformed
    // code, an absent one shows up in the blocked reason alone.
    session->setConsentGiven(true);
    EXPECT_EQ(session->targetLanguage(), "");
    EXPECT_EQ(session->targetLanguageName(), "");
    EXPECT_EQ(session->configurationError(), std::nullopt);
    EXPECT_FALSE(session->canStart());
    EXPECT_EQ(session->startBlockedReason(), "У заголовку файлу не вказано мову перекладу (Language).");
}

TEST_F(AITranslationSessionTest, ALanguageErrorReplacesAKeyStoreError) {
    keys.failNextRead = "Не вдалося прочитати ключ (код 2).";
    auto readFailure = makeSession(open(header() + emptyEntries(1)));
    EXPECT_EQ(readFailure->configurationError(), "Не вдалося прочитати ключ (код 2).");
    EXPECT_FALSE(readFailure->canStart());

    // Set again for the second session, so that both problems are present at once. The exact
    // comparison below shows that the language message stands alone and is not joined to the key
    // message.
    keys.failNextRead = "Не вдалося прочитати ключ (код 2).";
    auto both = makeSession(open(header("ukrainian") + emptyEntries(1)));
    EXPECT_EQ(both->configurationError(),
              "Код мови «ukrainian» у заголовку файлу некоректний. Виправте його у властивостях перекладу.");
}

TEST_F(AITranslationSessionTest, AGivenKeyIsUsedWithoutReadingTheKeyStore) {
    // With the store emptied, only the given key can make canStart true. The empty call list shows
    // that the store was not even asked.
    keys.keys.clear();
    auto session = makeSession(open(header() + emptyEntries(1)), std::string("sk-given"));
    EXPECT_TRUE(keys.calls.empty());
    session->setConsentGiven(true);
    EXPECT_TRUE(session->canStart());
}

// Removes one obstacle at a time to show which reason comes first: key, then selection, then
// confirmation of overwriting, then consent. Inserting a new check between them changes what the
// user is told first.
TEST_F(AITranslationSessionTest, BlockedReasonsInTheirOrder) {
    keys.keys.clear();
    auto document = open(header() + "msgid \"done\"\nmsgstr \"готово\"\n");
    auto noKey = makeSession(document);
    EXPECT_EQ(noKey->startBlockedReason(), "Не знайдено API-ключ для OpenAI.");
    auto emptyKey = makeSession(document, std::string());
    EXPECT_EQ(emptyKey->startBlockedReason(), "Не знайдено API-ключ для OpenAI.");

    // The preference and the key of the same provider change together; otherwise the missing-key
    // reason would hide the later ones.
    preferences->setAiProviderID(QStringLiteral("anthropic"));
    keys.keys[keychainAccount(AIProvider::anthropic)] = "sk-ant";
    auto session = makeSession(document);
    EXPECT_EQ(session->provider(), AIProvider::anthropic);
    // The default scope selects nothing in a translated catalog.
    EXPECT_EQ(session->selectedCount(), 0);
    EXPECT_EQ(session->startBlockedReason(), "Немає записів для вибраного варіанта.");
    session->setScope(AITranslationScope::all);
    EXPECT_EQ(session->startBlockedReason(), "Підтвердьте, що наявні переклади буде перезаписано.");
    session->setOverwriteConfirmed(true);
    EXPECT_EQ(session->startBlockedReason(), "Підтвердьте згоду на надсилання рядків до Claude.");
    EXPECT_FALSE(session->canStart());
    session->setConsentGiven(true);
    EXPECT_EQ(session->startBlockedReason(), std::nullopt);
    EXPECT_TRUE(session->canStart());

    // Leaving "all" clears the confirmation; coming back needs it again.
    session->setScope(AITranslationScope::fuzzy);
    // Consent stays given throughout, so the final refusal to start comes from the cleared
    // confirmation and not from consent.
    EXPECT_FALSE(session->overwriteConfirmed());
    session->setScope(AITranslationScope::all);
    EXPECT_FALSE(session->overwriteConfirmed());
    EXPECT_FALSE(session->canStart());
}

TEST_F(AITranslationSessionTest, AProviderNamedByNoPreferenceIsOpenAIAndItsFirstModel) {
    preferences->setAiProviderID(QStringLiteral("OPENAI"));
    auto session = makeSession(open(header() + emptyEntries(1)));
    EXPECT_EQ(session->provider(), AIProvider::openai);
    // The expected values are read from the model table, so the test survives edits to it. The
    // position matters, though: the first entry is the default model.
    EXPECT_EQ(session->modelID(), models(AIProvider::openai).front().id);
    EXPECT_EQ(session->modelName(), models(AIProvider::openai).front().name);
    EXPECT_EQ(session->modelCost(), models(AIProvider::openai).front().cost);
}

TEST_F(AITranslationSessionTest, PluralFormsAndRuleOfTheHeader) {
    struct RuleCase {
        std::string plural;
        std::int64_t forms;
        std::optional<std::string> rule;
    };
    // The count and the rule are judged separately: a header whose expression is unusable still
    // yields its nplurals, here 2, while the rule becomes empty. A final semicolon is optional,
    // and an accepted rule is kept as written.
    const RuleCase cases[] = {
        {ukrainianPlural, 3, std::string(ukrainianPlural)},
        {"nplurals=1; plural=0;", 1, std::string("nplurals=1; plural=0;")},
        {"nplurals=2; plural=n != 1", 2, std::string("nplurals=2; plural=n != 1")},
        {"nplurals=2; plural=(n != 1", 2, std::nullopt},            // does not parse
        {"nplurals=2; plural=n != x;", 2, std::nullopt},            // a letter other than n
        {"nplurals=2; plural=(n != 1); extra=1;", 2, std::nullopt}, // more than the rule
        {"", 2, std::nullopt},
    };
    for (const RuleCase &c : cases) {
        auto session = makeSession(open(header("uk", c.plural) + emptyEntries(1)));
        EXPECT_EQ(session->pluralRule(), c.rule) << c.plural;
        // For a header without the field only the missing rule is checked, not the number of
        // forms.
        if (!c.plural.empty())
            EXPECT_EQ(session->pluralForms(), c.forms) << c.plural;
    }
    // Surrounding spaces and the newline are trimmed, while the text inside stays as it was.
    EXPECT_EQ(AITranslationSession::validPluralRule(std::string("  nplurals=2; plural=(n != 1);\n")),
              "nplurals=2; plural=(n != 1);");
    // The text is 19 + 290 + 1 = 310 characters long. It is refused although its shape, a bare
    // number, is the same as in the accepted "plural=0;".
    EXPECT_EQ(AITranslationSession::validPluralRule("nplurals=2; plural=" + std::string(290, '1') + ";"),
              std::nullopt);
    EXPECT_EQ(AITranslationSession::validPluralRule(std::nullopt), std::nullopt);
}

TEST_F(AITranslationSessionTest, ConsentGivenOnceIsRememberedAndNotAskedAgain) {
    auto document = open(header() + emptyEntries(1));
    auto first = makeSession(document);
    EXPECT_TRUE(first->needsConsent());
    startRun(*first);
    // Checked after the start, since it is the run that stores the consent; a start that finds no
    // entries leaves the list empty, as a later test shows.
    EXPECT_EQ(preferences->aiConsentedProviders(), QStringList{QStringLiteral("openai")});
    answer(0, translateAll(requests[0].items));
    EXPECT_EQ(first->phase(), Phase::finished);

    // A new session on another document shares nothing with the first but the fixture's
    // preferences and keys. It can start without setConsentGiven, so the consent comes from the
    // preferences.
    auto second = makeSession(open(header() + emptyEntries(1), "second.po"));
    EXPECT_FALSE(second->needsConsent());
    EXPECT_TRUE(second->canStart());
    second->start();
    scheduler.runPosted();
    // Still one element: a second run does not add the provider again.
    EXPECT_EQ(preferences->aiConsentedProviders(), QStringList{QStringLiteral("openai")});
}

// --- Runs ----------------------------------------------------------------------------------------------

TEST_F(AITranslationSessionTest, ACutAnswerIsSentAgainInHalvesBeforeTheNextBatch) {
    // Forty entries go out as 15, 15 and 10. The second batch is cut and split as 15 / 2 = 7 and
    // the remaining 8, which gives the sizes 15, 15, 7, 8, 10 checked below.
    auto document = open(header() + emptyEntries(40));
    auto session = makeSession(document);
    startRun(*session);
    EXPECT_EQ(session->total(), 40);

    answer(0, translateAll(requests[0].items));
    failWith(1, AITranslationError::truncated());
    // One new request, not two: the halves are sent one after the other, the second only once the
    // first is answered.
    ASSERT_EQ(requests.size(), 3u);
    answer(2, translateAll(requests[2].items));
    answer(3, translateAll(requests[3].items));
    answer(4, translateAll(requests[4].items));

    std::vector<std::size_t> sizes;
    for (const Request &request : requests)
        sizes.push_back(request.items.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{15, 15, 7, 8, 10}));
    // Joined in sending order, the halves must equal the cut batch, so splitting neither loses,
    // repeats nor reorders an item.
    auto halves = requests[2].items;
    halves.insert(halves.end(), requests[3].items.begin(), requests[3].items.end());
    EXPECT_EQ(halves, requests[1].items);
    // The first two batches cover 15 + 15 = 30 entries, so the postponed third one begins at 31.
    EXPECT_EQ(requests[4].items.front().msgid, "Entry 31");

    EXPECT_EQ(session->phase(), Phase::finished);
    // The total counts entries, not requests, so sending a batch again must not raise it.
    EXPECT_EQ(session->total(), 40);
    EXPECT_EQ(session->completed(), 40);
    EXPECT_EQ(session->applied(), 40);
    EXPECT_EQ(session->failed(), 0);
    EXPECT_EQ(entry(*document, "Entry 40").translations[0], "Entry 40 uk");
    EXPECT_EQ(statuses.back(), "ШІ-переклад завершено. Записів: 40");
    EXPECT_EQ(session->summaryText(), "Перекладено записів: 40. Пропущено: 0.");
}

TEST_F(AITranslationSessionTest, ASingleEntryStillCutCountsAsFailedAndTheRunGoesOn) {
    auto document = open(header() + emptyEntries(2));
    auto session = makeSession(document);
    startRun(*session);
    // Both entries share the first request, which is cut into one and one. The first single entry
    // is cut again and cannot be split further, so it is given up and the run moves on to the
    // other.
    failWith(0, AITranslationError::truncated());
    failWith(1, AITranslationError::truncated());
    EXPECT_EQ(session->failed(), 1);
    // Completed includes failures, so progress still reaches the end when entries are given up.
    EXPECT_EQ(session->completed(), 1);
    answer(2, translateAll(requests[2].items));
    EXPECT_EQ(session->phase(), Phase::finished);
    EXPECT_EQ(session->applied(), 1);
    EXPECT_EQ(session->failed(), 1);
    EXPECT_EQ(entry(*document, "Entry 2").translations[0], "Entry 2 uk");
}

// One batch mixes good and faulty answers to show that each entry is judged alone: a bad one is
// skipped or marked for review without holding back its neighbours.
TEST_F(AITranslationSessionTest, EachAnswerIsCheckedBeforeItIsWritten) {
    auto document = open(header() + R"(msgid "Plain"
msgstr ""

#, c-format
msgid "Copy %d files"
msgstr ""

msgid "<b>Bold</b> text"
msgstr ""

msgid "Same"
msgstr "Те саме"

msgid "Edited meanwhile"
msgstr ""

msgid "Not answered"
msgstr ""

msgid "%d file"
msgid_plural "%d files"
msgstr[0] ""

msgid "Blank form"
msgid_plural "Blank forms"
msgstr[0] ""

msgid "<a href=\"https://example.org\">Site</a>"
msgstr ""

#, fuzzy
msgid "Attributes reordered <a class=\"x\" href=\"h\">link</a>"
msgstr "старе"

)" + emptyEntries(6));
    auto session = makeSession(document);
    session->setScope(AITranslationScope::all);
    session->setOverwriteConfirmed(true);
    startRun(*session);
    ASSERT_EQ(requests.size(), 1u);
    // Ten named entries and six fillers make 16, so the first request takes 15 and the last filler
    // waits for the second.
    ASSERT_EQ(requests[0].items.size(), 15u);

    const VelaCore::Uuid edited = entry(*document, "Edited meanwhile").id;
    // The edit falls between sending and answering. Confirming the overwrite covers the
    // translations present at the start, not one the user typed while the request was out.
    document->setTranslation(edited, 0, "Моя правка");

    // The text form of an entry's id is the key under which its answer is looked up.
    auto id = [&](const std::string &msgid) { return entry(*document, msgid).id.text(); };
    // Starts from a valid answer for each item and then replaces those under test, so an entry not
    // mentioned below counts as a plain success.
    AITranslations reply = translateAll(requests[0].items);
    reply[id("Copy %d files")] = {"Копіювати файли"};
    reply[id("<b>Bold</b> text")] = {"Жирний текст"};
    reply[id("Same")] = {"Те саме"};
    reply.erase(id("Not answered"));
    reply[id("%d file")] = {"%d файл", "%d файли"};
    // The number of forms is right, but the middle one holds only whitespace, and that is enough
    // to refuse the whole entry.
    reply[id("Blank form")] = {"форма", " \n", "форм"};
    reply[id("<a href=\"https://example.org\">Site</a>")] = {"<a href=\"https://example.org\">Сайт</a>"};
    // Order, quote style and the class value all differ from the source, yet the markup counts as
    // kept. The entry was fuzzy before, and the accepted answer also removes that flag.
    reply[id("Attributes reordered <a class=\"x\" href=\"h\">link</a>")] = {
        "Атрибути <a href='h' class=\"y\">посилання</a>"};
    answer(0, reply);

    struct Expected {
        std::string msgid;
        std::vector<std::string> translations;
        bool fuzzy;
    };
    // A lost placeholder rejects the answer, whereas lost markup is written but marked fuzzy.
    // Rejected plural entries keep the single empty string they were loaded with.
    const Expected expected[] = {
        {"Plain", {"Plain uk"}, false},
        {"Copy %d files", {""}, false},               // placeholder lost
        {"<b>Bold</b> text", {"Жирний текст"}, true}, // markup lost: review
        {"Same", {"Те саме"}, false},                 // identical
        {"Edited meanwhile", {"Моя правка"}, false},  // the user's edit wins
        {"Not answered", {""}, false},
        {"%d file", {""}, false}, // two forms of three
        {"Blank form", {""}, false},
        {"<a href=\"https://example.org\">Site</a>", {"<a href=\"https://example.org\">Сайт</a>"}, false},
        {"Attributes reordered <a class=\"x\" href=\"h\">link</a>",
         {"Атрибути <a href='h' class=\"y\">посилання</a>"},
         false},
    };
    for (const Expected &e : expected) {
        const POEntry &written = entry(*document, e.msgid);
        EXPECT_EQ(std::vector<std::string>(written.translations.begin(), written.translations.end()),
                  e.translations)
            << e.msgid;
        EXPECT_EQ(written.isFuzzy(), e.fuzzy) << e.msgid;
    }
    // Plain, bold, same, link, reordered and five of the six fillers in the first batch.
    EXPECT_EQ(session->applied(), 10);
    // The entry marked for review is also among the applied ones, so the sum is 10 + 5 = 15 and
    // not 16.
    EXPECT_EQ(session->needsReview(), 1);
    EXPECT_EQ(session->failed(), 5);
    EXPECT_EQ(session->completed(), 15);
    // The identical answer changed nothing, so nothing of it is kept to undo.
    EXPECT_FALSE(session->originals().contains(entry(*document, "Same").id));
    EXPECT_TRUE(session->originals().contains(entry(*document, "<b>Bold</b> text").id));
    // Nothing was written over the user's edit, so the session holds no original for it.
    EXPECT_FALSE(session->originals().contains(edited));

    answer(1, translateAll(requests[1].items));
    EXPECT_EQ(session->phase(), Phase::finished);
    EXPECT_EQ(
        session->summaryText(),
        "Перекладено записів: 11. Пропущено: 5.\n\nПозначено нечіткими: 1. Теги або посилання в перекладі "
        "відрізняються від оригіналу. Перевірте їх — нечіткі переклади не потрапляють у MO.");
}

TEST_F(AITranslationSessionTest, AnErrorAfterTwoBatchesEndsTheRunAndOneUndoRestoresEverything) {
    const std::string po = header() + emptyEntries(40);
    auto document = open(po);
    // A copy, not a reference, because the run changes the catalog in place and the undo is
    // compared with this state.
    const auto before = document->catalog().entries;
    auto session = makeSession(document);
    startRun(*session);
    answer(0, translateAll(requests[0].items));
    answer(1, translateAll(requests[1].items));
    // The batch edit stays open across answers, which holds the autosave back while the file is
    // half translated. The end of the run closes it and the autosave becomes pending, also after
    // an error.
    EXPECT_EQ(document->batchEditDepth(), 1);
    EXPECT_FALSE(document->hasPendingAutosave());
    failWith(2, AITranslationError::http(503, "Service Unavailable", std::nullopt));

    // Built from an equal error, so the checks follow its wording instead of repeating it.
    const std::string error =
        AITranslationError::http(503, "Service Unavailable", std::nullopt).errorDescription();
    EXPECT_EQ(session->phase(), Phase::finished);
    EXPECT_FALSE(session->wasCancelled());
    EXPECT_EQ(session->errorMessage(), error);
    EXPECT_EQ(session->applied(), 30);
    // The ten entries of the failing batch count as skipped, while the 15 + 15 already written
    // stay.
    EXPECT_EQ(session->failed(), 10);
    EXPECT_EQ(session->summaryText(), error + "\n\nЗастосовано записів: 30. Пропущено: 10.");
    EXPECT_EQ(statuses.back(), "ШІ-переклад зупинено: " + error);
    EXPECT_EQ(document->batchEditDepth(), 0);
    EXPECT_TRUE(document->hasPendingAutosave());
    EXPECT_FALSE(session->hasTask());

    scheduler.runPosted();
    ASSERT_TRUE(document->undoManager().canUndo());
    EXPECT_EQ(document->undoManager().undoActionName(), "ШІ-переклад");
    // A single undo must take back both batches; that nothing is left to undo afterwards shows
    // they formed one step.
    document->undoManager().undo();
    EXPECT_EQ(document->catalog().entries, before);
    EXPECT_FALSE(document->undoManager().canUndo());
}

TEST_F(AITranslationSessionTest, CancellingBeforeAnyAnswerWritesNothingAndEndsTheBatchEdit) {
    auto document = open(header() + emptyEntries(3));
    const auto before = document->catalog().entries;
    auto session = makeSession(document);
    startRun(*session);
    ASSERT_EQ(requests.size(), 1u);
    session->cancelTask();
    // The stop takes effect in posted work. The request is still unanswered, so the run ends
    // without waiting for the provider.
    scheduler.runPosted();

    EXPECT_EQ(session->phase(), Phase::finished);
    EXPECT_TRUE(session->wasCancelled());
    EXPECT_EQ(session->errorMessage(), std::nullopt);
    // Comparing the whole list shows that the end was reported exactly once.
    EXPECT_EQ(statuses, std::vector<std::string>{"ШІ-переклад скасовано. Застосовано записів: 0"});
    EXPECT_EQ(session->summaryText(), "Переклад скасовано. Застосовано записів: 0.");
    EXPECT_FALSE(document->undoManager().canUndo());
    EXPECT_EQ(document->batchEditDepth(), 0);
    // Closing the batch edit leaves an autosave pending even though no entry was changed.
    EXPECT_TRUE(document->hasPendingAutosave());

    // The answer arriving after the end changes nothing.
    answer(0, translateAll(requests[0].items));
    EXPECT_EQ(document->catalog().entries, before);
    EXPECT_EQ(session->applied(), 0);
    EXPECT_EQ(statuses.size(), 1u);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(AITranslationSessionTest, TheBatchEditDepthGoesBackWhereItWas) {
    auto document = open(header() + emptyEntries(2));
    // An edit opened by someone else: the run may only take back its own level, so the depth goes
    // 1, 2, 1. The autosave stays held back at the end because the outer edit is still open.
    document->beginBatchEdit();
    auto session = makeSession(document);
    startRun(*session);
    EXPECT_EQ(document->batchEditDepth(), 2);
    answer(0, translateAll(requests[0].items));
    EXPECT_EQ(session->phase(), Phase::finished);
    EXPECT_EQ(document->batchEditDepth(), 1);
    EXPECT_FALSE(document->hasPendingAutosave());
    // finish again, as the workspace may on quit: nothing more.
    session->finish(true);
    // The run had already finished normally, so a later call asking for cancellation must not
    // rewrite its outcome or report a second status.
    EXPECT_FALSE(session->wasCancelled());
    EXPECT_EQ(document->batchEditDepth(), 1);
    EXPECT_EQ(statuses.size(), 1u);
}

TEST_F(AITranslationSessionTest, CancellationReportedByTheProviderEndsTheRunAsCancelled) {
    auto document = open(header() + emptyEntries(20));
    auto session = makeSession(document);
    startRun(*session);
    answer(0, translateAll(requests[0].items));
    // A cancellation thrown by the provider is no error: the message stays empty and the status
    // speaks of a cancelled run, although cancelTask was never called.
    failWith(1, VelaCore::CancellationError());
    EXPECT_TRUE(session->wasCancelled());
    EXPECT_EQ(session->errorMessage(), std::nullopt);
    EXPECT_EQ(session->applied(), 15);
    EXPECT_EQ(statuses.back(), "ШІ-переклад скасовано. Застосовано записів: 15");
    // What was written stays, under one step.
    EXPECT_EQ(entry(*document, "Entry 1").translations[0], "Entry 1 uk");
    scheduler.runPosted();
    EXPECT_EQ(document->undoManager().undoActionName(), "ШІ-переклад");
}

TEST_F(AITranslationSessionTest, AnAnswerAlreadyInFlightWhenCancelledIsDropped) {
    auto document = open(header() + emptyEntries(20));
    auto session = makeSession(document);
    startRun(*session);
    // No posted work runs between the stop and the answer, unlike in the earlier cancelling test,
    // so the session meets both at once and the stop must win.
    session->cancelTask();
    // The answer lands in the same turn as the stop, before the run noticed it.
    requests[0].done(Outcome<AITranslations>::success(translateAll(requests[0].items)));
    scheduler.runPosted();
    EXPECT_TRUE(session->wasCancelled());
    EXPECT_EQ(session->applied(), 0);
    EXPECT_EQ(entry(*document, "Entry 1").translations[0], "");
    // Five of the 20 entries were still waiting for a second batch, which must not go out after
    // the stop.
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(AITranslationSessionTest, StartTakesTheEntriesOfTheMomentAndDoesNothingWhenNoneAreLeft) {
    auto document = open(header() + emptyEntries(1));
    auto session = makeSession(document);
    EXPECT_EQ(session->selectedCount(), 1);
    document->setTranslation(entry(*document, "Entry 1").id, 0, "Запис");
    session->setConsentGiven(true);
    // Still true after the only untranslated entry was filled in, so start has to choose the
    // entries anew instead of relying on this answer.
    ASSERT_TRUE(session->canStart());
    session->start();
    scheduler.runPosted();
    // Finding nothing, start leaves the session at its options: no request, no batch edit opened
    // and no consent stored.
    EXPECT_EQ(session->phase(), Phase::options);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(document->batchEditDepth(), 0);
    EXPECT_TRUE(preferences->aiConsentedProviders().isEmpty());
}

TEST_F(AITranslationSessionTest, SelectHeaderSelectsTheHeaderEntry) {
    auto document = open(header("") + emptyEntries(1));
    auto session = makeSession(document);
    // Leads to the place where a missing language can be filled in, the condition that blocks the
    // start for a header like this one.
    session->selectHeader();
    EXPECT_EQ(document->selectedEntryID(), document->headerEntryID());
}

TEST_F(AITranslationSessionTest, ProgressFollowsTheAnswers) {
    auto document = open(header() + emptyEntries(20));
    auto session = makeSession(document);
    EXPECT_EQ(session->progress(), 0.0);
    startRun(*session);
    answer(0, translateAll(requests[0].items));
    // The first batch answers 15 of the 20 entries, and 15 / 20 = 0.75.
    EXPECT_DOUBLE_EQ(session->progress(), 0.75);
}

} // namespace
