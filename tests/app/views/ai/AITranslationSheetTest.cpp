// The AI translation sheet with real widgets over a session whose provider is the test: what each phase
// shows, what the controls change, and how the sheet refuses to close during a run.

#include "app/views/ai/AITranslationSheet.h"

#include "app/facts/SettingsStore.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/ai/AITranslationError.h"
#include "app/state/ai/AITranslationSession.h"
#include "app/views/ai/AIViewParts.h"
#include "core/po/POParser.h"
#include "core/text/Localization.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

using namespace VelaUI;
using Phase = AITranslationSession::Phase;

namespace {

// Builds a catalog of empty entries followed by translated ones, numbered so that no two msgids
// are alike. For example, ("uk", 1, 2) gives "Open file 1" without a translation, then "Saved 1"
// and "Saved 2" with one.
std::string catalogText(const std::string &language, int empty, int translated = 0) {
    std::string text = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    // An empty language leaves the header line out altogether, which is how the test for a missing
    // language gets its file.
    if (!language.empty())
        text += "\"Language: " + language + "\\n\"\n";
    text += "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
            "(n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n\n";
    for (int i = 1; i <= empty; ++i)
        text += "msgid \"Open file " + std::to_string(i) + "\"\nmsgstr \"\"\n\n";
    for (int i = 1; i <= translated; ++i)
        text +=
            "msgid \"Saved " + std::to_string(i) + "\"\nmsgstr \"Збережено " + std::to_string(i) + "\"\n\n";
    return text;
}

// Runs the sheet without a network or a real clock. The session's requests are stored in a list,
// and the run stands still until the test calls a stored completion and then settle. That lets a
// test look at the sheet between any two batches.
class AITranslationSheetTest : public testing::Test {
public:
    AITranslationSheetTest()
        : preferences(std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>())) {
        preferences->setSelectFirstUntranslated(false);
        keys.keys[keychainAccount(AIProvider::openai)] = "sk-test";
        // The palette belongs to the whole application and outlives the test, so the destructor
        // has to put the old one back.
        previousPalette = QApplication::palette();
        QApplication::setPalette(TestSupport::lightPalette());
    }
    ~AITranslationSheetTest() override { QApplication::setPalette(previousPalette); }

    // May be called again within a test: it replaces the document, the session and the sheet. The
    // recorded requests, the close count and the preferences carry over, so a loop over cases
    // clears requests itself, and consent given earlier still holds.
    void open(const std::string &po) {
        const auto path = dir / "uk.po";
        std::ofstream(path, std::ios::binary) << po;
        document =
            std::make_shared<PODocument>(path, VelaCore::POParser::parseText(po), preferences, scheduler);
        session = std::make_shared<AITranslationSession>(
            document, preferences, keys, std::nullopt,
            [this](std::vector<AITranslationRequestItem> items,
                   AITranslationSession::TranslateCompletion done) {
                // Takes the request and returns without answering. Keeping the completion here is
                // what leaves the run in its running phase.
                requests.push_back({std::move(items), std::move(done)});
            });
        // The owner's part is reduced to a counter. The sheet is not taken away when it asks to
        // close, so a test can still examine it afterwards.
        sheet = std::make_unique<AITranslationSheet>(session, [this] { ++closeRequests; });
        sheet->show();
    }

    // Lets the session's run and the sheet's coalesced refresh happen.
    void settle() {
        // The order counts: the posted work changes the session, the Qt events it caused are
        // delivered next, and the refresh comes last so that the widgets show the final state.
        scheduler.runPosted();
        QCoreApplication::processEvents();
        sheet->refresh();
    }

    // Answers the request at index except for its first skip items, which the session then counts
    // as skipped. With 15 items and skip 1 the answer holds 14 translations, each the msgid
    // followed by " uk".
    void answerAll(std::size_t index, std::size_t skip = 0) {
        AITranslations answer;
        for (std::size_t i = skip; i < requests[index].items.size(); ++i)
            answer[requests[index].items[i].id] = {requests[index].items[i].msgid + " uk"};
        requests[index].done(Outcome<AITranslations>::success(std::move(answer)));
        settle();
    }

    template <typename T = QWidget> T *find(const char *name) {
        auto *widget = sheet->findChild<T *>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Accepts the label itself or a container around it. Returns null when the name is not found,
    // after find has recorded the failure.
    QLabel *label(const char *name) {
        QWidget *w = find(name);
        if (auto *l = qobject_cast<QLabel *>(w))
            return l;
        return w ? w->findChild<QLabel *>() : nullptr;
    }
    // A Qt widget counts as visible only when its parents are too, so this is false for anything
    // on a page that is not the current one. A missing name is a test failure, not just false.
    bool shows(const char *name) { return find(name) && find(name)->isVisible(); }
    // Compares the whole text and includes hidden boxes, so a test can fetch a box first and then
    // assert that it is not visible.
    QCheckBox *checkBox(const QString &text) {
        for (QCheckBox *box : sheet->findChildren<QCheckBox *>())
            if (box->text() == text)
                return box;
        ADD_FAILURE() << "no check box " << text.toStdString();
        return nullptr;
    }
    QPushButton *button(const QString &text) {
        for (QPushButton *b : sheet->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    int page() { return sheet->findChild<QStackedWidget *>()->currentIndex(); }
    // Ends with settle, so the effects of a click, such as a started run or a changed scope, can
    // be checked on the next line.
    void click(QWidget *widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
        settle();
    }
    // Looks for a visible label with exactly this text. Finding none records no failure, which
    // makes it usable for asserting that a text is absent.
    bool isShownText(const QString &text) {
        for (QLabel *l : sheet->findChildren<QLabel *>())
            if (l->text() == text && l->isVisible())
                return true;
        return false;
    }

    // One batch the session sent out: the items it wants translated and the completion that
    // resumes the run with an answer or an error.
    struct Request {
        std::vector<AITranslationRequestItem> items;
        AITranslationSession::TranslateCompletion done;
    };

    // Destruction runs from the bottom up: the sheet goes before the session it shows, then the
    // document, and the preferences and the scheduler they use go after them.
    TestSupport::TempDir dir;
    TestSupport::ManualScheduler scheduler;
    std::shared_ptr<Preferences> preferences;
    TestSupport::FakeAIKeyStore keys;
    std::shared_ptr<PODocument> document;
    std::shared_ptr<AITranslationSession> session;
    std::unique_ptr<AITranslationSheet> sheet;
    std::vector<Request> requests;
    int closeRequests = 0;
    QPalette previousPalette;
};

TEST_F(AITranslationSheetTest, WithoutALanguageTheSheetSaysSoAndOpensTheHeader) {
    // Three empty entries are waiting, so the missing language is the thing that blocks the start,
    // not an empty scope.
    open(catalogText("", 3));
    EXPECT_TRUE(isShownText(QStringLiteral("У заголовку файлу не вказано мову перекладу (Language).")));
    EXPECT_FALSE(isShownText(QStringLiteral("Мова")));
    EXPECT_FALSE(find<QPushButton>("aiStart")->isEnabled());
    EXPECT_EQ(label("aiBlockedReason")->text(),
              QStringLiteral("У заголовку файлу не вказано мову перекладу (Language)."));
    EXPECT_TRUE(shows("aiBlockedReason"));

    // The button does two things: it selects the header entry in the document and asks the owner
    // once to close the sheet.
    click(button(QStringLiteral("Відкрити заголовок файлу")));
    EXPECT_EQ(document->selectedEntryID(), document->headerEntryID());
    EXPECT_EQ(closeRequests, 1);
}

TEST_F(AITranslationSheetTest, HeaderNamesProviderModelLanguageAndTheRequestEstimate) {
    open(catalogText("uk", 16));
    // Read from the model list, so a new default model or price at its front needs no change here.
    const AIModelOption model = models(AIProvider::openai).front();
    EXPECT_EQ(label("aiSubtitle")->text().toStdString(), "OpenAI · " + model.name + " " + model.cost);
    EXPECT_TRUE(isShownText(QStringLiteral("Мова")));
    EXPECT_TRUE(isShownText(QStringLiteral("Українська")));
    EXPECT_TRUE(isShownText(QStringLiteral("Записів: 16")));
    EXPECT_TRUE(isShownText(QStringLiteral("Форм множини: 3")));
    // A batch holds up to 15 of these short entries, so 16 entries need two requests.
    EXPECT_EQ(label("aiRequestEstimate")->text(), QStringLiteral("· запитів до API: ≈2"));
    EXPECT_EQ(find<QPushButton>("aiStart")->text(), QStringLiteral("Перекласти 16"));
}

// The request estimate walks the catalog once per revision for all four scopes: clicking through the scopes
// walks it no more, an edit walks it once more, and the answers of a run, which change the catalog batch
// after batch, not at all.
TEST_F(AITranslationSheetTest, TheRequestEstimateWalksTheCatalogOncePerRevision) {
    // 46 empty entries make four batches, 15 + 15 + 15 + 1, so that translating a single one
    // brings the estimate down to three. The 20 translated ones give the scope for all entries a
    // different count, 66.
    open(catalogText("uk", 46, 20));
    preferences->setAiConsentedProviders({QStringLiteral("openai")});
    settle();
    EXPECT_EQ(session->estimateWalks(), 1);
    // Works out the expected number by making the batches for the current scope anew. The walk
    // counter stays at 1 in the loop below although this runs there, so these calls don't count as
    // walks.
    auto expectEstimate = [&](const std::string &what) {
        const auto batches = AITranslationSession::makeBatches(session->candidatesForScope(session->scope()));
        ASSERT_TRUE(shows("aiRequestEstimate")) << what;
        EXPECT_EQ(label("aiRequestEstimate")->text(),
                  QStringLiteral("· запитів до API: ≈%1").arg(batches.size()))
            << what;
    };

    // Ends on the scope for empty and fuzzy entries, and the rest of the test stays in it. The
    // fuzzy scope has no entries here, so its estimate is hidden.
    for (const char *row : {"aiScope-empty", "aiScope-all", "aiScope-fuzzy", "aiScope-emptyAndFuzzy"}) {
        click(find(row));
        if (session->scope() == AITranslationScope::fuzzy)
            EXPECT_FALSE(shows("aiRequestEstimate"));
        else
            expectEstimate(row);
        EXPECT_EQ(session->estimateWalks(), 1) << row;
    }
    EXPECT_EQ(label("aiRequestEstimate")->text(), QStringLiteral("· запитів до API: ≈4"));

    // One entry translated meanwhile (as a reload from disk would change it): 45 empty entries, 3 requests.
    for (const VelaCore::POEntry &entry : document->catalog().entries)
        if (!entry.isHeader() && entry.translations.front().empty()) {
            // One edit is a new revision of the catalog, which is what allows the second walk.
            document->setTranslation(entry.id, 0, "Відкрити");
            // Leaves the loop at once: a single edit is wanted, and the catalog being looped over
            // has just changed.
            break;
        }
    settle();
    EXPECT_EQ(session->estimateWalks(), 2);
    expectEstimate("after an edit");
    EXPECT_EQ(label("aiRequestEstimate")->text(), QStringLiteral("· запитів до API: ≈3"));

    click(find("aiStart"));
    ASSERT_EQ(session->phase(), Phase::running);
    for (std::size_t batch = 0; batch < 3; ++batch) {
        // The batches go out one at a time: the next request appears after the previous one has
        // been answered and the work has settled.
        ASSERT_EQ(requests.size(), batch + 1);
        answerAll(batch);
        EXPECT_EQ(session->estimateWalks(), 2) << "after batch " << batch;
        // The label is on the options page, hidden by now, and must keep the estimate from before
        // the run. Counting the shrinking rest would give a smaller number after each batch.
        EXPECT_EQ(label("aiRequestEstimate")->text(), QStringLiteral("· запитів до API: ≈3"));
    }
    EXPECT_EQ(session->phase(), Phase::finished);
    EXPECT_EQ(session->applied(), 45);
}

TEST_F(AITranslationSheetTest, NoEntriesInTheScopeMeansNoEstimateAndAPlainDisabledButton) {
    // Both entries are translated and not fuzzy, so the scope the sheet starts with finds nothing
    // to do.
    open(catalogText("uk", 0, 2));
    EXPECT_EQ(find<QPushButton>("aiStart")->text(), QStringLiteral("Перекласти"));
    EXPECT_FALSE(find<QPushButton>("aiStart")->isEnabled());
    EXPECT_FALSE(shows("aiRequestEstimate"));
    EXPECT_EQ(label("aiBlockedReason")->text(), QStringLiteral("Немає записів для вибраного варіанта."));
}

TEST_F(AITranslationSheetTest, ScopeAllAsksForConfirmationAndForgetsItWhenLeft) {
    open(catalogText("uk", 1, 2));
    // With consent out of the way, the overwrite confirmation is the one thing left that can block
    // the start.
    preferences->setAiConsentedProviders({QStringLiteral("openai")});
    settle();
    QCheckBox *confirm = checkBox(QStringLiteral("Я розумію, що наявні переклади буде перетерто"));
    EXPECT_FALSE(confirm->isVisible());

    click(find("aiScope-all"));
    EXPECT_EQ(session->scope(), AITranslationScope::all);
    EXPECT_TRUE(confirm->isVisible());
    // The confirmation box is in view and speaks for itself, so the button is disabled without a
    // reason in words.
    EXPECT_FALSE(shows("aiBlockedReason"));
    EXPECT_FALSE(find<QPushButton>("aiStart")->isEnabled());
    // One empty entry and two translated ones make three.
    EXPECT_EQ(find<QPushButton>("aiStart")->text(), QStringLiteral("Перекласти 3"));

    click(confirm);
    EXPECT_TRUE(session->overwriteConfirmed());
    EXPECT_TRUE(find<QPushButton>("aiStart")->isEnabled());

    // Going to another scope and back has to clear the confirmation both in the box and in the
    // session; otherwise a tick given earlier would permit overwriting without being asked again.
    click(find("aiScope-fuzzy"));
    EXPECT_FALSE(confirm->isVisible());
    click(find("aiScope-all"));
    EXPECT_FALSE(confirm->isChecked());
    EXPECT_FALSE(session->overwriteConfirmed());
}

TEST_F(AITranslationSheetTest, EachScopeIsOneButtonReadByItsOwnLabelTheChosenOneSelected) {
    open(catalogText("uk", 1, 2));
    settle();
    auto scopeRow = [&](AITranslationScope scope) {
        // The row's object name is built from the scope's raw value. The interface is asked for
        // anew on each call, so the checks after a change read the current state.
        return QAccessible::queryAccessibleInterface(
            find(("aiScope-" + std::string(rawValue(scope))).c_str()));
    };
    for (AITranslationScope scope : allAITranslationScopes()) {
        SCOPED_TRACE(rawValue(scope));
        QAccessibleInterface *row = scopeRow(scope);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::Button);
        EXPECT_EQ(row->childCount(), 0) << "its mark, texts and count are read on their own too";
        // The counts may have no item for a scope without entries, which is taken as zero. With
        // one empty and two translated entries, the scope for all entries reads 3 and the fuzzy
        // one 0.
        const auto counted = session->counts().find(scope);
        const std::int64_t count = counted == session->counts().end() ? 0 : counted->second;
        EXPECT_EQ(row->text(QAccessible::Name),
                  qs(VelaCore::tr("%@, записів: %lld. %@", title(scope), count, detail(scope))));
        EXPECT_EQ(row->state().selected, scope == session->scope());
    }
    // Pressed by a screen reader, a scope becomes the chosen one.
    scopeRow(AITranslationScope::fuzzy)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    // The action went through the accessibility interface and not through click, so the test has
    // to settle by itself.
    settle();
    EXPECT_EQ(session->scope(), AITranslationScope::fuzzy);
    EXPECT_TRUE(scopeRow(AITranslationScope::fuzzy)->state().selected);
    EXPECT_FALSE(scopeRow(AITranslationScope::emptyAndFuzzy)->state().selected);
}

TEST_F(AITranslationSheetTest, TheConsentBoxShowsUntilTheProviderIsConsentedTo) {
    open(catalogText("uk", 2));
    QCheckBox *consent = checkBox(QStringLiteral("Погоджуюся надсилати рядки каталогів до OpenAI"));
    EXPECT_TRUE(consent->isVisible());
    EXPECT_EQ(label("aiBlockedReason")->text(),
              QStringLiteral("Підтвердьте згоду на надсилання рядків до OpenAI."));
    // Ticking the box is enough for the session to hold consent, and as no other condition is open
    // here the start button is freed.
    click(consent);
    EXPECT_TRUE(session->consentGiven());
    EXPECT_TRUE(find<QPushButton>("aiStart")->isEnabled());
    EXPECT_FALSE(shows("aiBlockedReason"));

    sheet.reset();
    // Consent now comes from the preferences and not from a click. The box still exists in the new
    // sheet, since checkBox has to find it, but it is hidden.
    preferences->setAiConsentedProviders({QStringLiteral("openai")});
    open(catalogText("uk", 2));
    EXPECT_FALSE(checkBox(QStringLiteral("Погоджуюся надсилати рядки каталогів до OpenAI"))->isVisible());
}

TEST_F(AITranslationSheetTest, EscapeDuringARunStopsItAndTheSheetStaysOpen) {
    open(catalogText("uk", 20));
    preferences->setAiConsentedProviders({QStringLiteral("openai")});
    settle();
    // Return on the options page starts the run, the same as a click on the start button.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    settle();
    ASSERT_EQ(session->phase(), Phase::running);
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(label("aiProgressCount")->text(), QStringLiteral("0 з 20"));
    EXPECT_FALSE(shows("aiFailed"));

    // One item of the first batch unanswered: the skipped count shows from then on.
    answerAll(0, 1);
    // The count tells how many entries have been dealt with, not how many were translated: 14
    // applied and 1 skipped make 15 of 20.
    EXPECT_EQ(label("aiProgressCount")->text(), QStringLiteral("15 з 20"));
    EXPECT_TRUE(isShownText(QStringLiteral("14 застосовано")));
    EXPECT_TRUE(isShownText(QStringLiteral("1 пропущено")));

    // The window manager's close is ignored while running.
    sheet->close();
    settle();
    // The close event was refused outright: the sheet is still there and the owner was not even
    // asked.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(closeRequests, 0);

    // Five entries are still waiting for their answer, so this ends the run in the middle of its
    // second batch.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(session->phase(), Phase::finished);
    EXPECT_TRUE(session->wasCancelled());
    EXPECT_TRUE(sheet->isVisible());
    // Escape during a run is spent on stopping it. It must not reach the owner as a wish to close,
    // or the result page would never be seen.
    EXPECT_EQ(closeRequests, 0);
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(label("aiResultTitle")->text(), QStringLiteral("Переклад скасовано"));
    // The 14 entries applied before the stop stay in the document, and the summary of a cancelled
    // run reports them without the skipped one.
    EXPECT_EQ(label("aiSummary")->text(), QStringLiteral("Переклад скасовано. Застосовано записів: 14."));

    // Once finished, closing asks the owner.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(closeRequests, 1);
}

TEST_F(AITranslationSheetTest, TheResultPageByHowTheRunEnded) {
    // One way to end a run of two entries in a single batch, with the result page expected for it.
    struct EndCase {
        const char *what;
        std::function<void(AITranslationSheetTest &)> end;
        QString title;
        std::string symbol;
        // The reminder to save shows when entries were applied. Here that is the clean ending,
        // with two; the other endings apply none.
        bool reminder;
    };
    const EndCase cases[] = {
        {"clean", [](AITranslationSheetTest &t) { t.answerAll(0); }, QStringLiteral("Готово"),
         "checkmark.seal.fill", true},
        {"error",
         [](AITranslationSheetTest &t) {
             t.requests[0].done(Outcome<AITranslations>::failure(
                 std::make_exception_ptr(AITranslationError::transport("Could not connect to server"))));
             t.settle();
         },
         QStringLiteral("Переклад зупинено"), "exclamationmark.triangle.fill", false},
        {"stopped", [](AITranslationSheetTest &t) { t.click(t.find("aiStop")); },
         QStringLiteral("Переклад скасовано"), "exclamationmark.triangle.fill", false},
    };
    for (const EndCase &c : cases) {
        // open leaves the old requests in the list, and the cases answer index 0, which has to be
        // the new session's request.
        requests.clear();
        open(catalogText("uk", 2));
        preferences->setAiConsentedProviders({QStringLiteral("openai")});
        settle();
        click(find("aiStart"));
        ASSERT_EQ(session->phase(), Phase::running) << c.what;
        c.end(*this);
        EXPECT_EQ(page(), 2) << c.what;
        EXPECT_EQ(label("aiResultTitle")->text(), c.title) << c.what;
        const auto symbol = sheet->findChildren<AIViews::SymbolView *>();
        bool found = false;
        // Hidden pages have symbol views too, and the same symbol may appear in other sizes.
        // Visibility and the width of 34 pick out the large one on the result page.
        for (auto *view : symbol)
            found = found || (view->isVisible() && view->symbol() == c.symbol && view->width() == 34);
        EXPECT_TRUE(found) << c.what;
        EXPECT_EQ(isShownText(QStringLiteral(
                      "Зміни вже в редакторі. Не забудьте зберегти файл, якщо автозбереження вимкнене.")),
                  c.reminder)
            << c.what;
    }
}

TEST_F(AITranslationSheetTest, EveryEndingTellsTheSameCountsOnThePageInTheSummaryAndInTheStatusLine) {
    const std::string reviewNote = "Позначено нечіткими: 1. Теги або посилання в перекладі відрізняються від "
                                   "оригіналу. Перевірте їх — нечіткі переклади не потрапляють у MO.";
    // Its description is used for the expected summary and status line, so these follow the
    // wording of the error.
    const AITranslationError refused = AITranslationError::transport("Could not connect to server");
    struct Ending {
        const char *what;
        std::function<void(AITranslationSheetTest &)> end;
        // What the document holds afterwards: entries translated by the run, and of those marked fuzzy.
        int translated, fuzzy;
        QString title;
        std::string summary, status;
    };
    // The numbers follow from 20 entries in batches of 15 and 5. The first batch applies 14, one
    // of them fuzzy, and skips 1. Answering the second in full gives 19 applied and 1 skipped; an
    // error there adds its 5 to the skipped ones, making 6. A cancelled run mentions the applied
    // ones alone.
    const Ending endings[] = {
        {"done", [](AITranslationSheetTest &t) { t.answerAll(1); }, 19, 1, QStringLiteral("Готово"),
         "Перекладено записів: 19. Пропущено: 1.\n\n" + reviewNote, "ШІ-переклад завершено. Записів: 19"},
        {"failed",
         [&](AITranslationSheetTest &t) {
             t.requests[1].done(Outcome<AITranslations>::failure(std::make_exception_ptr(refused)));
             t.settle();
         },
         14, 1, QStringLiteral("Переклад зупинено"),
         refused.description() + "\n\nЗастосовано записів: 14. Пропущено: 6.",
         "ШІ-переклад зупинено: " + refused.description()},
        {"stopped from the sheet", [](AITranslationSheetTest &t) { t.click(t.find("aiStop")); }, 14, 1,
         QStringLiteral("Переклад скасовано"), "Переклад скасовано. Застосовано записів: 14.",
         "ШІ-переклад скасовано. Застосовано записів: 14"},
        {"stopped by quitting",
         [](AITranslationSheetTest &t) {
             // Stops the session directly, past the sheet's button, and must leave the same counts
             // and texts as the button does.
             t.session->stopRunning();
             t.settle();
         },
         14, 1, QStringLiteral("Переклад скасовано"), "Переклад скасовано. Застосовано записів: 14.",
         "ШІ-переклад скасовано. Застосовано записів: 14"},
    };
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.what);
        requests.clear();
        open(catalogText("uk", 20));
        std::vector<std::string> statuses;
        document->onStatus = [&statuses](const std::string &text) { statuses.push_back(text); };
        preferences->setAiConsentedProviders({QStringLiteral("openai")});
        settle();
        click(find("aiStart"));
        ASSERT_EQ(requests.size(), 1u);
        // The first batch of 15: one item unanswered, one answered with a tag its source lacks.
        AITranslations answer;
        // Starts at 1, so item 0 stays unanswered and is skipped. Item 1 gets a tag that its
        // source doesn't have; it is still applied, but marked fuzzy.
        for (std::size_t i = 1; i < requests[0].items.size(); ++i)
            answer[requests[0].items[i].id] = {requests[0].items[i].msgid + (i == 1 ? " <b>uk</b>" : " uk")};
        requests[0].done(Outcome<AITranslations>::success(std::move(answer)));
        settle();
        EXPECT_TRUE(isShownText(QStringLiteral("14 застосовано")));
        EXPECT_TRUE(isShownText(QStringLiteral("1 пропущено")));
        // The second request, with the remaining five entries, has to be pending before the ending
        // is played, because the endings act on it.
        ASSERT_EQ(requests.size(), 2u);

        e.end(*this);
        ASSERT_EQ(session->phase(), Phase::finished);
        // Counted from the document and not from the session, as an independent check. The catalog
        // began without translations, so whatever is translated now came from the run.
        int translated = 0, fuzzy = 0;
        for (const VelaCore::POEntry &entry : document->catalog().entries)
            if (!entry.isHeader() && entry.hasTranslation()) {
                ++translated;
                fuzzy += entry.isFuzzy() ? 1 : 0;
            }
        EXPECT_EQ(translated, e.translated);
        EXPECT_EQ(fuzzy, e.fuzzy);
        EXPECT_EQ(session->applied(), e.translated);
        EXPECT_EQ(label("aiResultTitle")->text(), e.title);
        EXPECT_EQ(label("aiSummary")->text().toStdString(), e.summary);
        EXPECT_EQ(session->summaryText(), e.summary);
        // Compares the whole list, so a run must report exactly one line: no message per batch and
        // no second one at the end.
        EXPECT_EQ(statuses, std::vector<std::string>{e.status});
        // The reminder shows for the failed and stopped runs too, because each of them left 14
        // changed entries in the editor.
        EXPECT_TRUE(isShownText(QStringLiteral(
            "Зміни вже в редакторі. Не забудьте зберегти файл, якщо автозбереження вимкнене.")));
    }
}

// However long the error, the summary at the sheet's own size has room for every line of it, the counts
// under the error included.
TEST_F(AITranslationSheetTest, AWrappedErrorLeavesTheCountsInSight) {
    const std::string refusal = "Incorrect API key provided: sk-test. You can find your API key at "
                                "https://platform.openai.com/account/api-keys.";
    // Cutting the text at 60 and 80 characters, taking it whole and taking it three times over
    // gives different numbers of wrapped lines.
    for (const std::string &error :
         {refusal.substr(0, 60), refusal.substr(0, 80), refusal, refusal + " " + refusal + " " + refusal}) {
        SCOPED_TRACE(error);
        requests.clear();
        open(catalogText("uk", 3));
        preferences->setAiConsentedProviders({QStringLiteral("openai")});
        settle();
        click(find("aiStart"));
        requests[0].done(Outcome<AITranslations>::failure(
            std::make_exception_ptr(AITranslationError::http(401, error, std::nullopt))));
        settle();
        QCoreApplication::processEvents(); // lays the page out for the text it now shows
        ASSERT_EQ(page(), 2);
        // The sheet must keep its size; growing to fit a long error would make the checks below
        // pass for the wrong reason.
        ASSERT_EQ(sheet->size(), QSize(620, 620));
        QLabel *summary = label("aiSummary");
        ASSERT_TRUE(summary->text().endsWith(QStringLiteral("Застосовано записів: 0. Пропущено: 3.")));
        // Measures the height the wrapped text needs at the label's real width. The 10000 is just
        // a height that no text here reaches, so it doesn't limit the result.
        const QRect needed =
            summary->fontMetrics().boundingRect(QRect(0, 0, summary->contentsRect().width(), 10000),
                                                Qt::TextWordWrap | Qt::AlignHCenter, summary->text());
        EXPECT_GE(summary->contentsRect().height(), needed.height());
        const QRect shown(summary->mapTo(sheet.get(), QPoint(0, 0)), summary->size());
        // A label can be tall enough and still be cut off by the edge of the sheet, so its
        // rectangle is mapped to the sheet's coordinates and must lie inside.
        EXPECT_TRUE(sheet->rect().contains(shown));
        TestSupport::saveScreenshot(*sheet, "ai-translation-result-error");
    }
}

TEST_F(AITranslationSheetTest, DataTextsShowLiterally) {
    open(catalogText("uk", 1));
    preferences->setAiConsentedProviders({QStringLiteral("openai")});
    settle();
    click(find("aiStart"));
    // The error carries a tag and an ampersand, which a label showing rich text would turn into
    // formatting.
    requests[0].done(Outcome<AITranslations>::failure(
        std::make_exception_ptr(AITranslationError::transport("<b>refused</b> & closed"))));
    settle();
    // Left to itself, a QLabel guesses the format from its text and would take this one for rich
    // text, so the plain format has to be set explicitly.
    EXPECT_EQ(label("aiSummary")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label("aiSummary")->text().contains(QStringLiteral("<b>refused</b> & closed")));
}

TEST_F(AITranslationSheetTest, Screenshots) {
    // All 50 entries make four batches, 15 + 15 + 15 + 5, which is why four answers follow the
    // start. The first picture is taken before consent, so it shows the consent box.
    open(catalogText("uk", 40, 10));
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(*sheet, "ai-translation-options")));
    click(find("aiScope-all"));
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(*sheet, "ai-translation-options-all")));
    // Both boxes have to be ticked: this scope needs the overwrite confirmation, and no consent
    // has been stored in the preferences.
    click(checkBox(QStringLiteral("Я розумію, що наявні переклади буде перетерто")));
    click(checkBox(QStringLiteral("Погоджуюся надсилати рядки каталогів до OpenAI")));
    click(find("aiStart"));
    // Two items left unanswered put a skipped count of 2 beside the 13 applied ones in the
    // progress picture.
    answerAll(0, 2);
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(*sheet, "ai-translation-progress")));
    answerAll(1);
    answerAll(2);
    answerAll(3);
    ASSERT_EQ(session->phase(), Phase::finished);
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(*sheet, "ai-translation-result")));
}

} // namespace
