/*
 * Builds the window-modal dialog that takes one shared AITranslationSession from choosing what to
 * translate, through the run, to the result. The session holds the choices and the progress:
 * clicks and check boxes call its setters, and refresh() then copies its state back into the
 * widgets. The session's changed signal asks for the same refresh through refreshSoon_. Two
 * stacked widgets, one for the pages and one for the footers, are switched together by the
 * session's phase, so both must be filled in the same order. Leaving the sheet goes through
 * requestClose(), which calls the owner's callback on the next turn instead of closing the dialog
 * itself.
 */
#include "app/views/ai/AITranslationSheet.h"

#include "app/state/ai/AITranslationSession.h"
#include "app/views/Accessibility.h"
#include "app/views/ViewStyle.h"
#include "app/views/ai/AIViewParts.h"
#include "core/text/Localization.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace VelaUI {

using namespace AIViews;

namespace {

// The fixed height keeps a layout from stretching the line when the sheet shares out spare space.
QFrame *divider(QWidget *parent) {
    QFrame *line = ViewStyle::separatorLine(Qt::Horizontal, parent);
    line->setFixedHeight(1);
    return line;
}

// Passing the owner to the layout's constructor installs the layout on it, so the owner must not
// have a layout yet. The margin is the same on all four sides and is 0 when left out.
QVBoxLayout *column(QWidget *owner, int spacing, int margin = 0) {
    auto *layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margin, margin, margin, margin);
    return layout;
}

// The capsule badge of the recommended scope.
class Capsule final : public QWidget {
public:
    // The size is worked out once from the text and font, so neither may change afterwards without
    // a new setFixedSize(). paintEvent() draws with the same font_ that was measured here; another
    // font could be cut off.
    Capsule(QString text, QWidget *parent) : QWidget(parent), text_(std::move(text)) {
        font_ = ViewStyle::systemFont(10, QFont::DemiBold);
        const QFontMetricsF metrics(font_);
        // Rounding up keeps a fractional width from clipping the last letter: an advance of 70.3
        // becomes 80.3 with the padding and then 81. The text is drawn centred, so the 10 extra
        // points end up as about 5 on either side.
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(text_) + 10)),
                     int(std::ceil(metrics.height() + 3)));
        setAccessibleName(text_);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        QPainterPath path;
        // A radius of half the height turns both ends into half circles: a badge 16 high gets a
        // radius of 8.
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        painter.fillPath(path, Color::withOpacity(Color::accent(palette()), 0.12));
        painter.setFont(font_);
        painter.setPen(Color::accent(palette()));
        painter.drawText(r, Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QFont font_;
};

} // namespace

// One choosable scope: its mark, title, detail and count; the whole row is the button.
class AITranslationSheet::ScopeRow final : public QAbstractButton {
public:
    // Builds the parts that stay the same for the scope. The count, the mark's state and the
    // accessible name come from show(), so a row is not complete until that has been called once.
    ScopeRow(AITranslationScope scope, QWidget *parent) : QAbstractButton(parent), scope_(scope) {
        // One button read by its own label; its mark, texts and count are what that label says.
        Accessibility::setCombined(*this);
        setCheckable(true);
        // Selection belongs to the session, and show() sets the checked state from it. In an
        // exclusive group Qt would refuse setChecked(false) on the checked row, and rows could not
        // be updated one by one in whatever order refresh() visits them.
        setAutoExclusive(false);
        // Lets the row be reached by Tab as well as by click. paintEvent() has to draw the focus
        // ring itself, since the row paints nothing of a standard button.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(11, 11, 11, 11);
        layout->setSpacing(10);
        mark_ = new SymbolView("circle", 13, Color::secondary, this);
        auto *markColumn = new QVBoxLayout;
        markColumn->setContentsMargins(0, 1, 0, 0);
        markColumn->addWidget(mark_);
        markColumn->addStretch();
        layout->addLayout(markColumn);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *titleRow = row(6);
        title_ = new TextLabel(11.5, QFont::Normal, Color::primary, this);
        title_->setPlain(qs(title(scope)));
        titleRow->addWidget(title_);
        if (scope == AITranslationScope::emptyAndFuzzy)
            titleRow->addWidget(new Capsule(qs(VelaCore::tr("рекомендовано")), this));
        titleRow->addStretch();
        texts->addLayout(titleRow);
        detail_ = new TextLabel(10, QFont::Normal, Color::secondary, this);
        detail_->setWordWrap(true);
        detail_->setPlain(qs(detail(scope)));
        texts->addWidget(detail_);
        layout->addLayout(texts, 1);
        layout->addSpacing(8);

        count_ = new TextLabel(12, QFont::Medium, Color::secondary, this);
        layout->addWidget(count_, 0, Qt::AlignTop);
        // Lets a click on the mark, a text or the badge fall through to the row, which is the
        // button. The search is recursive and covers the children that exist at this moment, so it
        // must stay after the last one is made; a child added later would swallow clicks.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    AITranslationScope scope() const { return scope_; }
    const TextLabel *countLabel() const { return count_; }

    // Brings the row in line with the session; refresh() calls it for every row. It hides
    // QWidget::show(), so a plain show() on a ScopeRow does not compile; use setVisible() for
    // visibility.
    void show(bool selected, std::int64_t count) {
        setChecked(selected);
        mark_->setSymbol(selected ? "largecircle.fill.circle" : "circle",
                         selected ? Color::accent : Color::secondary);
        // The weight is changed on a copy of the label's current font, so the size given in the
        // constructor is kept.
        QFont titleFont = title_->font();
        titleFont.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        title_->setFont(titleFont);
        count_->setPlain(qs(VelaCore::tr("%lld", count)));
        count_->setTint(selected ? Color::primary : Color::secondary);
        // The count is part of the spoken name, so the name must be rebuilt whenever the count
        // changes. The arguments follow the placeholders: title, count, detail.
        setAccessibleName(qs(VelaCore::tr("%@, записів: %lld. %@", title(scope_), count, detail(scope_))));
        update();
    }

protected:
    // QAbstractButton has no painting of its own, so the whole look comes from here: an accent
    // fill and border when checked, neutral ones otherwise.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QPalette &p = palette();
        const QPainterPath path = ViewStyle::paintCard(
            painter, *this, 9,
            isChecked() ? Color::withOpacity(Color::accent(p), 0.10) : Color::textBackground(p),
            isChecked() ? Color::withOpacity(Color::accent(p), 0.35)
                        : Color::withOpacity(Color::secondary(p), 0.12));
        // The ring is stroked along the path that paintCard() returned, after the card, so that
        // the card's fill does not cover it.
        if (hasFocus()) {
            painter.setPen(QPen(Color::withOpacity(Color::accent(p), 0.8), 2));
            painter.drawPath(path);
        }
    }

private:
    AITranslationScope scope_;
    SymbolView *mark_;
    TextLabel *title_;
    TextLabel *detail_;
    TextLabel *count_;
};

// The session must not be null: the builders read its provider while the pages are being made.
// Provider-dependent parts such as the header symbol, the consent texts and the footer caption are
// set once here, and refresh() does not touch them, so the sheet counts on one provider for its
// whole life.
AITranslationSheet::AITranslationSheet(std::shared_ptr<AITranslationSession> session,
                                       std::function<void()> onClose, QWidget *parent)
    : QDialog(parent), session_(std::move(session)), onClose_(std::move(onClose)) {
    setWindowTitle(qs(VelaCore::tr("ШІ-переклад")));
    setWindowModality(Qt::WindowModal);
    // One size for all phases keeps the window from jumping when the page changes. The options
    // page, whose boxes come and go, scrolls instead.
    setFixedSize(620, 620);
    setObjectName(QStringLiteral("aiTranslationSheet"));

    auto *layout = column(this, 0);
    layout->addWidget(makeHeader());
    layout->addWidget(divider(this));
    pages_ = new QStackedWidget(this);
    // The order of these three calls sets the page numbers refresh() relies on: 0 options, 1
    // progress, 2 result.
    pages_->addWidget(makeOptionsPage());
    pages_->addWidget(makeProgressPage());
    pages_->addWidget(makeResultPage());
    layout->addWidget(pages_, 1);
    layout->addWidget(divider(this));
    layout->addWidget(makeFooter());

    // Having the sheet as context ends the connection when the sheet is destroyed, which matters
    // because the session is shared and may live longer. The handler asks refreshSoon_ for a
    // refresh and does not do the work inside the signal.
    connect(session_.get(), &AITranslationSession::changed, this, [this] { refreshSoon_.request(); });
    // Must come after all the builders, because refresh() uses the widgets they create. It also
    // fills the labels left empty there, so the sheet never appears half blank.
    refresh();
}

AITranslationSheet::~AITranslationSheet() = default;

// Lays out the title, the language and the facts line. The subtitle, the language name and the
// counts stay empty here and get their text from refresh().
QWidget *AITranslationSheet::makeHeader() {
    auto *header = new QWidget(this);
    auto *layout = column(header, 10, 18);

    auto *titleRow = row(8);
    titleRow->addWidget(new SymbolView("sparkles", 22, Color::accent, header), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new TextLabel(18, QFont::DemiBold, Color::primary, header);
    title->setPlain(qs(VelaCore::tr("ШІ-переклад")));
    titles->addWidget(title);
    subtitle_ = new TextLabel(11, QFont::Normal, Color::secondary, header);
    subtitle_->setObjectName(QStringLiteral("aiSubtitle"));
    titles->addWidget(subtitle_);
    titleRow->addLayout(titles);
    titleRow->addStretch();
    // Caption and name share one widget so that refresh() can hide both with a single call when
    // there is no target language.
    languageBlock_ = new QWidget(header);
    auto *language = column(languageBlock_, 2);
    auto *caption = new TextLabel(10, QFont::Normal, Color::tertiary, languageBlock_);
    caption->setPlain(qs(VelaCore::tr("Мова")));
    caption->setAlignment(Qt::AlignRight);
    language->addWidget(caption);
    languageName_ = new TextLabel(11, QFont::Medium, Color::primary, languageBlock_);
    languageName_->setAlignment(Qt::AlignRight);
    language->addWidget(languageName_);
    titleRow->addWidget(languageBlock_, 0, Qt::AlignTop);
    layout->addLayout(titleRow);

    auto *facts = row(7);
    facts->addWidget(new SymbolView(std::string(symbolName(session_->provider())), 13,
                                    providerTint(session_->provider()), header));
    entryCount_ = new TextLabel(10.5, QFont::Normal, Color::secondary, header);
    facts->addWidget(entryCount_);
    auto *dot = new TextLabel(13, QFont::Normal, Color::tertiary, header);
    dot->setPlain(QStringLiteral("·"));
    facts->addWidget(dot);
    formCount_ = new TextLabel(10.5, QFont::Normal, Color::secondary, header);
    facts->addWidget(formCount_);
    // This label carries its own leading dot in its text, unlike the separate dot between the two
    // counts. Hiding it when there is no estimate therefore leaves no stray separator behind.
    requestEstimate_ = new TextLabel(10.5, QFont::Normal, Color::secondary, header);
    requestEstimate_->setObjectName(QStringLiteral("aiRequestEstimate"));
    facts->addWidget(requestEstimate_);
    facts->addStretch();
    layout->addLayout(facts);
    return header;
}

// Creates every box of the page whether or not it applies now; refresh() then decides which are
// visible. Their order in the layout is thus fixed, and a box that appears later takes its proper
// place.
QWidget *AITranslationSheet::makeOptionsPage() {
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the content follow the width of the viewport, so the wrapped texts break at the edge.
    // With the horizontal bar switched off, text beyond that edge could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always present, the width left for the texts does not change when a box appears
    // and makes the page taller, so the lines are not wrapped anew.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Accessibility::setName(*scroll, qs(VelaCore::tr("Що перекласти")));
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *layout = column(content, 12, 18);

    // Missing language.
    missingLanguageBox_ = new TintedBox(Color::fuzzy, 0.10, content);
    {
        auto *boxRow = new QHBoxLayout(missingLanguageBox_);
        boxRow->setContentsMargins(12, 12, 12, 12);
        boxRow->setSpacing(8);
        boxRow->addWidget(
            new SymbolView("exclamationmark.triangle.fill", 14, Color::fuzzy, missingLanguageBox_), 0,
            Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(6);
        auto *headline = new TextLabel(11, QFont::Medium, Color::primary, missingLanguageBox_);
        headline->setWordWrap(true);
        headline->setPlain(qs(VelaCore::tr("У заголовку файлу не вказано мову перекладу (Language).")));
        texts->addWidget(headline);
        auto *explanation = new TextLabel(10.5, QFont::Normal, Color::secondary, missingLanguageBox_);
        explanation->setWordWrap(true);
        explanation->setPlain(qs(
            VelaCore::tr("ШІ не може перекладати без цільової мови. Вкажіть Language у заголовку файлу.")));
        texts->addWidget(explanation);
        openHeaderButton_ =
            new QPushButton(qs(VelaCore::tr("Відкрити заголовок файлу")), missingLanguageBox_);
        // Push buttons in a dialog are auto-default unless told otherwise, and with focus they
        // would take the Return key over from the start button.
        openHeaderButton_->setAutoDefault(false);
        openHeaderButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The header is selected before the close is requested. The close itself runs on a later
        // turn, so the selection has been made by the time the owner hears of it.
        connect(openHeaderButton_, &QPushButton::clicked, this, [this] {
            session_->selectHeader();
            requestClose();
        });
        texts->addWidget(openHeaderButton_, 0, Qt::AlignLeft);
        boxRow->addLayout(texts, 1);
    }
    layout->addWidget(missingLanguageBox_);

    // A session that can never run.
    configurationBox_ = new TintedBox(Color::problem, 0.09, content);
    {
        auto *boxLayout = column(configurationBox_, 0, 12);
        // Starts without text; refresh() puts the session's configuration error here and hides the
        // surrounding box when there is none.
        configurationLabel_ = new SymbolLabel("exclamationmark.triangle.fill", Color::problem, 10.5,
                                              QFont::Normal, Color::problem, configurationBox_);
        configurationLabel_->setObjectName(QStringLiteral("aiConfigurationError"));
        boxLayout->addWidget(configurationLabel_);
    }
    layout->addWidget(configurationBox_);

    auto *heading = new TextLabel(12, QFont::DemiBold, Color::primary, content);
    heading->setPlain(qs(VelaCore::tr("Що перекласти")));
    layout->addWidget(heading);

    // scopeRows_ needs exactly one slot per scope: fewer would be overrun here, and one left empty
    // would be dereferenced by refresh(), which goes through the whole container.
    for (std::size_t i = 0; i < allAITranslationScopes().size(); ++i) {
        const AITranslationScope scope = allAITranslationScopes()[i];
        auto *scopeRow = new ScopeRow(scope, content);
        scopeRow->setObjectName(QStringLiteral("aiScope-") + QString::fromUtf8(rawValue(scope)));
        // The scope is captured by value because the loop variable is gone when the click arrives.
        // Refreshing at once also repairs the check mark: a click on the row already selected
        // unchecks it in Qt, and show(true) checks it again.
        connect(scopeRow, &QAbstractButton::clicked, this, [this, scope] {
            session_->setScope(scope);
            refresh();
        });
        scopeRows_[i] = scopeRow;
        layout->addWidget(scopeRow);
    }

    // Scope "all" overwrites.
    overwriteBox_ = new TintedBox(Color::fuzzy, 0.10, content);
    {
        auto *boxLayout = column(overwriteBox_, 8, 12);
        auto *warning = new SymbolLabel("exclamationmark.triangle.fill", Color::fuzzy, 10.5, QFont::Medium,
                                        Color::fuzzy, overwriteBox_);
        warning->setText(qs(VelaCore::tr("Наявні переклади буде перезаписано.")));
        boxLayout->addWidget(warning);
        auto *explanation = new TextLabel(10, QFont::Normal, Color::secondary, overwriteBox_);
        explanation->setWordWrap(true);
        explanation->setPlain(qs(VelaCore::tr("Це стосується всіх активних записів, включно з уже "
                                              "перекладеними. Перевірте файл після завершення.")));
        boxLayout->addWidget(explanation);
        overwriteCheck_ =
            new QCheckBox(qs(VelaCore::tr("Я розумію, що наявні переклади буде перетерто")), overwriteBox_);
        overwriteCheck_->setFont(ViewStyle::systemFont(10.5));
        // toggled also fires for changes made by code, which is why refresh() blocks the box's
        // signals while it sets the box.
        connect(overwriteCheck_, &QCheckBox::toggled, this, [this](bool on) {
            session_->setOverwriteConfirmed(on);
            refresh();
        });
        boxLayout->addWidget(overwriteCheck_);
    }
    layout->addWidget(overwriteBox_);

    // Consent to send texts to the provider.
    consentBox_ = new TintedBox(Color::accent, 0.08, content);
    {
        const std::string name(displayName(session_->provider()));
        auto *boxLayout = column(consentBox_, 8, 12);
        consentTitle_ = new SymbolLabel("hand.raised.fill", Color::primary, 10.5, QFont::DemiBold,
                                        Color::primary, consentBox_);
        consentTitle_->setText(qs(VelaCore::tr("Дані буде надіслано до %@", name)));
        boxLayout->addWidget(consentTitle_);
        consentText_ = new TextLabel(10, QFont::Normal, Color::secondary, consentBox_);
        consentText_->setWordWrap(true);
        // The first placeholder takes the host the request goes to, the second the provider's
        // display name. The text tells the user what is sent, so it must be kept in step with what
        // the requests really contain.
        consentText_->setPlain(
            qs(VelaCore::tr("Для перекладу Quillmarch надсилає на сервер %@ вихідні рядки вибраних записів "
                            "(msgid і форми множини), контекст, коментарі для перекладачів, домен, мову "
                            "перекладу та правило множини. Запит підписується вашим API-ключем із "
                            "системного сховища ключів. Дані обробляє %@ за власною політикою "
                            "конфіденційності; Quillmarch нікуди більше їх не передає.",
                            apiHost(session_->provider()), name)));
        boxLayout->addWidget(consentText_);
        consentCheck_ = new QCheckBox(
            ViewStyle::plainActionText(qs(VelaCore::tr("Погоджуюся надсилати рядки каталогів до %@", name))),
            consentBox_);
        consentCheck_->setFont(ViewStyle::systemFont(10.5));
        // The answer goes to the session, not to a field of the sheet. Whether the box is shown at
        // all follows needsConsent(), which refresh() reads again right after.
        connect(consentCheck_, &QCheckBox::toggled, this, [this](bool on) {
            session_->setConsentGiven(on);
            refresh();
        });
        boxLayout->addWidget(consentCheck_);
        auto *revoke = new TextLabel(10, QFont::Normal, Color::tertiary, consentBox_);
        revoke->setPlain(qs(VelaCore::tr("Згоду можна відкликати в Налаштуваннях → ШІ.")));
        boxLayout->addWidget(revoke);
    }
    layout->addWidget(consentBox_);

    blockedReason_ = new TextLabel(10.5, QFont::Normal, Color::secondary, content);
    blockedReason_->setObjectName(QStringLiteral("aiBlockedReason"));
    blockedReason_->setWordWrap(true);
    layout->addWidget(blockedReason_);
    // Takes up the spare height when few boxes are visible, so the content stays at the top
    // instead of spreading out.
    layout->addStretch();

    scroll->setWidget(content);
    return scroll;
}

// Builds the static frame of the running phase; the bar and the counts are filled by refresh().
QWidget *AITranslationSheet::makeProgressPage() {
    auto *page = new QWidget(this);
    auto *layout = column(page, 16);
    layout->addStretch();
    layout->addWidget(new SymbolView("sparkles", 30, Color::accent, page), 0, Qt::AlignHCenter);
    auto *working = new TextLabel(15, QFont::DemiBold, Color::primary, page);
    working->setPlain(qs(VelaCore::tr("Перекладаю…")));
    layout->addWidget(working, 0, Qt::AlignHCenter);
    progressBar_ = new QProgressBar(page);
    // The session reports progress as a fraction, and the bar takes whole numbers. A thousand
    // steps make the movement finer than percent would; refresh() multiplies by the same 1000, so
    // change both together.
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedWidth(360);
    layout->addWidget(progressBar_, 0, Qt::AlignHCenter);
    progressCount_ = new TextLabel(11, QFont::Normal, Color::secondary, page);
    progressCount_->setObjectName(QStringLiteral("aiProgressCount"));
    layout->addWidget(progressCount_, 0, Qt::AlignHCenter);
    auto *counts = row(14);
    // This stretch and the one after the labels keep the counts centred, also when the skipped
    // count is hidden and one label stands alone.
    counts->addStretch();
    appliedLabel_ = new SymbolLabel("checkmark.circle.fill", Color::translated, 10.5, QFont::Normal,
                                    Color::primary, page);
    appliedLabel_->setObjectName(QStringLiteral("aiApplied"));
    counts->addWidget(appliedLabel_);
    failedLabel_ = new SymbolLabel("exclamationmark.triangle.fill", Color::fuzzy, 10.5, QFont::Normal,
                                   Color::primary, page);
    failedLabel_->setObjectName(QStringLiteral("aiFailed"));
    counts->addWidget(failedLabel_);
    counts->addStretch();
    layout->addLayout(counts);
    layout->addStretch();
    return page;
}

// Serves success, error and cancellation alike. The symbol set here is a starting value; refresh()
// chooses symbol, title and summary from the session's outcome.
QWidget *AITranslationSheet::makeResultPage() {
    auto *page = new QWidget(this);
    auto *layout = column(page, 14, 18);
    layout->addStretch();
    resultSymbol_ = new SymbolView("checkmark.seal.fill", 34, Color::translated, page);
    layout->addWidget(resultSymbol_, 0, Qt::AlignHCenter);
    resultTitle_ = new TextLabel(16, QFont::DemiBold, Color::primary, page);
    resultTitle_->setObjectName(QStringLiteral("aiResultTitle"));
    layout->addWidget(resultTitle_, 0, Qt::AlignHCenter);
    summary_ = new TextLabel(11, QFont::Normal, Color::secondary, page);
    summary_->setObjectName(QStringLiteral("aiSummary"));
    summary_->setWordWrap(true);
    summary_->setAlignment(Qt::AlignHCenter);
    // Wrapped lines centred in a column of at most 460 points.
    summary_->setFixedWidth(460);
    layout->addWidget(summary_, 0, Qt::AlignHCenter);
    saveReminder_ = new TextLabel(10, QFont::Normal, Color::tertiary, page);
    saveReminder_->setWordWrap(true);
    saveReminder_->setAlignment(Qt::AlignHCenter);
    saveReminder_->setPlain(
        qs(VelaCore::tr("Зміни вже в редакторі. Не забудьте зберегти файл, якщо автозбереження вимкнене.")));
    layout->addWidget(saveReminder_);
    layout->addStretch();
    return page;
}

// Builds one button row per phase in the order of the pages, because refresh() uses the same index
// for both stacks.
QWidget *AITranslationSheet::makeFooter() {
    footers_ = new QStackedWidget(this);
    // Makes an empty footer row and appends it to the stack, so the order of the calls below sets
    // the index: options 0, running 1, finished 2. It returns the page, as parent for the widgets,
    // together with its row.
    auto footer = [this](QLayout *&layout) {
        auto *page = new QWidget(footers_);
        auto *line = new QHBoxLayout(page);
        line->setContentsMargins(18, 14, 18, 14);
        line->setSpacing(8);
        layout = line;
        footers_->addWidget(page);
        return std::pair{page, line};
    };
    QLayout *unused = nullptr;

    auto [options, optionsRow] = footer(unused);
    providerCaption_ = new TextLabel(10, QFont::Normal, Color::tertiary, options);
    providerCaption_->setPlain(
        qs(VelaCore::tr("Переклад виконується через %@ (%@).", displayName(session_->provider()),
                        apiHost(session_->provider()))));
    optionsRow->addWidget(providerCaption_);
    optionsRow->addStretch();
    cancelButton_ = new QPushButton(qs(VelaCore::tr("Скасувати")), options);
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &AITranslationSheet::requestClose);
    optionsRow->addWidget(cancelButton_);
    // Has no text yet, since the label depends on how many entries are selected; refresh() sets
    // it.
    startButton_ = new QPushButton(options);
    startButton_->setObjectName(QStringLiteral("aiStart"));
    // Refreshing straight after start() shows the phase the session is in now without waiting for
    // its changed signal.
    connect(startButton_, &QPushButton::clicked, this, [this] {
        session_->start();
        refresh();
    });
    optionsRow->addWidget(startButton_);

    auto [running, runningRow] = footer(unused);
    auto *stopCaption = new TextLabel(10, QFont::Normal, Color::tertiary, running);
    stopCaption->setPlain(
        qs(VelaCore::tr("Зупинка скасує поточний запит; уже застосовані переклади залишаться.")));
    runningRow->addWidget(stopCaption);
    runningRow->addStretch();
    stopButton_ = new QPushButton(qs(VelaCore::tr("Зупинити")), running);
    stopButton_->setObjectName(QStringLiteral("aiStop"));
    // Keeps Return from stopping a run by accident when this button has the focus; Space or a
    // click still works.
    stopButton_->setAutoDefault(false);
    connect(stopButton_, &QPushButton::clicked, this, &AITranslationSheet::stop);
    runningRow->addWidget(stopButton_);

    auto [finished, finishedRow] = footer(unused);
    finishedRow->addStretch();
    doneButton_ = new QPushButton(qs(VelaCore::tr("Готово")), finished);
    doneButton_->setObjectName(QStringLiteral("aiDone"));
    connect(doneButton_, &QPushButton::clicked, this, &AITranslationSheet::requestClose);
    finishedRow->addWidget(doneButton_);
    return footers_;
}

// Writes the whole state of the session into the widgets of all three pages, hidden ones included,
// so a page is already up to date when it comes to the front. It may be called at any time after
// the constructor has built the pages, and calling it twice does no harm.
void AITranslationSheet::refresh() {
    refreshSoon_.done();
    // Through a const reference the session's setters cannot be called, so showing the state does
    // not change it.
    const AITranslationSession &s = *session_;
    const std::string provider(displayName(s.provider()));

    // Header.
    subtitle_->setPlain(qs(VelaCore::tr("%@ · %@ %@", provider, s.modelName(), s.modelCost())));
    languageBlock_->setVisible(!s.targetLanguage().empty());
    languageName_->setPlain(qs(s.targetLanguageDisplayName()));
    entryCount_->setPlain(qs(VelaCore::tr("Записів: %lld", s.selectedCount())));
    formCount_->setPlain(qs(VelaCore::tr("Форм множини: %lld", s.pluralForms())));
    // The estimate is asked for only when something is selected. With 0 entries batches is 0 and
    // the label is hidden; with 120 entries and an estimate of 6 it reads ≈6.
    const std::int64_t batches = s.selectedCount() > 0 ? s.requestEstimate() : 0;
    requestEstimate_->setVisible(batches > 0);
    requestEstimate_->setPlain(qs(VelaCore::tr("· запитів до API: ≈%lld", batches)));

    // Page and footer of the phase.
    const int page = s.phase() == AITranslationSession::Phase::options   ? 0
                     : s.phase() == AITranslationSession::Phase::running ? 1
                                                                         : 2;
    // A phase other than options or running gives page 2. Both stacks must get the same index, or
    // the buttons of one phase would appear under the page of another.
    pages_->setCurrentIndex(page);
    footers_->setCurrentIndex(page);
    // A dialog has one default button: Return starts in the options and closes on the result.
    startButton_->setDefault(page == 0);
    // While the run is on, page is 1 and neither button is the default, so Return cannot start a
    // second run or close the sheet.
    doneButton_->setDefault(page == 2);

    // Options.
    missingLanguageBox_->setVisible(s.targetLanguage().empty());
    configurationBox_->setVisible(s.configurationError().has_value());
    configurationLabel_->setText(qs(s.configurationError().value_or("")));
    for (ScopeRow *scopeRow : scopeRows_) {
        // A scope missing from the session's counts is shown as 0 instead of being read past the
        // end of the map.
        auto count = s.counts().find(scopeRow->scope());
        scopeRow->show(scopeRow->scope() == s.scope(), count == s.counts().end() ? 0 : count->second);
    }
    overwriteBox_->setVisible(s.scope() == AITranslationScope::all);
    if (overwriteCheck_->isChecked() != s.overwriteConfirmed()) {
        // The session may hold another value than the box. Without the blocker, setChecked() would
        // emit toggled, whose handler writes to the session and calls refresh() again from inside
        // this one. The blocker lifts at the end of the block.
        const QSignalBlocker blocker(overwriteCheck_);
        overwriteCheck_->setChecked(s.overwriteConfirmed());
    }
    consentBox_->setVisible(s.needsConsent());
    if (consentCheck_->isChecked() != s.consentGiven()) {
        // Same guard as for the overwrite box: a value copied from the session must not go back to
        // it as if the user had just given or withdrawn consent.
        const QSignalBlocker blocker(consentCheck_);
        consentCheck_->setChecked(s.consentGiven());
    }
    const auto reason = s.startBlockedReason();
    // With the scope "all" and no confirmation yet, the overwrite box above already shows what is
    // needed, so the reason is hidden, whatever it says. Once the box is ticked, a reason that
    // remains, such as one about consent, becomes visible. The start button is not affected, as it
    // follows canStart().
    const bool hideReason = s.scope() == AITranslationScope::all && !s.overwriteConfirmed();
    blockedReason_->setVisible(reason && !hideReason);
    blockedReason_->setPlain(qs(reason.value_or("")));
    // With nothing selected the label is the bare verb; with 12 entries it ends in 12.
    startButton_->setText(s.selectedCount() < 1 ? qs(VelaCore::tr("Перекласти"))
                                                : qs(VelaCore::tr("Перекласти %lld", s.selectedCount())));
    startButton_->setEnabled(s.canStart());

    // Progress.
    progressBar_->setValue(int(std::lround(s.progress() * 1000)));
    progressCount_->setPlain(qs(VelaCore::tr("%lld з %lld", s.completed(), s.total())));
    appliedLabel_->setText(qs(VelaCore::tr("%lld застосовано", s.applied())));
    failedLabel_->setVisible(s.failed() >= 1);
    failedLabel_->setText(qs(VelaCore::tr("%lld пропущено", s.failed())));

    // Result.
    const bool warning = s.errorMessage() || s.wasCancelled();
    resultSymbol_->setSymbol(warning ? "exclamationmark.triangle.fill" : "checkmark.seal.fill",
                             warning ? Color::fuzzy : Color::translated);
    // Cancellation is tested first, so a run that was cancelled and also has an error message is
    // titled as cancelled. The symbol is the warning one in both cases.
    resultTitle_->setPlain(qs(s.wasCancelled()   ? VelaCore::tr("Переклад скасовано")
                              : s.errorMessage() ? VelaCore::tr("Переклад зупинено")
                                                 : VelaCore::tr("Готово")));
    summary_->setPlain(qs(s.summaryText()));
    // Depends on applied translations and not on success: a run cancelled after 5 entries has
    // still changed the file in the editor, so the reminder is shown then too.
    saveReminder_->setVisible(s.applied() >= 1);
}

// Only asks the session to cancel and leaves the page as it is. The result page appears in a
// refresh after the session has left the running phase.
void AITranslationSheet::stop() {
    session_->cancelTask();
}

// Does not hide the dialog; that is up to the owner's callback. The sheet is the context of the
// queued call, so Qt drops the call if the sheet is destroyed first. Two requests before the next
// turn queue two calls, so the callback must bear being called again if the sheet is still there.
void AITranslationSheet::requestClose() {
    // On the next turn: the owner may then delete the sheet at once, out of the button's own event.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // An empty callback is allowed; the sheet then simply stays open.
            if (onClose_)
                onClose_();
        },
        Qt::QueuedConnection);
}

// Qt calls this for Escape. The base version is not called, because it would hide the dialog
// behind the owner's back. During a run the first Escape stops the work and keeps the sheet, so
// the user still sees the result; on the other pages it asks to close.
void AITranslationSheet::reject() {
    switch (session_->phase()) {
    case AITranslationSession::Phase::running:
        stop();
        break;
    case AITranslationSession::Phase::options:
    case AITranslationSession::Phase::finished:
        requestClose();
        break;
    }
}

void AITranslationSheet::closeEvent(QCloseEvent *event) {
    // The owner closes the sheet by dropping the session; a close from the window manager only asks.
    event->ignore();
    // During a run the window's close button does nothing at all, while Escape stops the run
    // through reject(). QDialog's own closeEvent() is not called, since it would go to reject()
    // and stop the run as well.
    if (session_->phase() != AITranslationSession::Phase::running)
        requestClose();
}

// The base class handles the event first; the sheet is then repainted so that a switch of palette,
// such as from light to dark, shows at once.
void AITranslationSheet::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace VelaUI
