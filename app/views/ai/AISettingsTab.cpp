/*
 * Shows and edits one AI provider's key, model and consent, and sets which provider is the main
 * one. The viewed provider may differ from the main one, and refresh rebuilds the display from
 * preferences_, ui_ and the key state. Whether a key is stored is asked in the background through
 * askKeyState and sendKeyQuestion; numbered questions let a late answer be recognised and dropped.
 * Actions change the state first, then call refresh or rely on the Preferences::changed signal.
 * The sections must be built before the first refresh, which uses their widgets.
 */
#include "app/views/ai/AISettingsTab.h"

#include "app/state/Preferences.h"
#include "app/state/ai/AIKeychain.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/PlatformServices.h"
#include "app/state/platform/Scheduler.h"
#include "app/views/Accessibility.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "app/views/ai/AIViewParts.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace VelaUI {

using namespace AIViews;

namespace {

// This form identifies a provider in the preferences, in the object names and in the model
// picker's property, so all of these compare as the same string.
QString raw(AIProvider provider) {
    return QString::fromUtf8(rawValue(provider));
}

std::string name(AIProvider provider) {
    return std::string(displayName(provider));
}

// The rounded card of a grouped form's section.
class Card final : public QWidget {
public:
    explicit Card(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // The colours are read from the palette at paint time, so the card needs no follower for
        // palette changes.
        ViewStyle::paintCard(painter, *this, 8, Color::textBackground(palette()),
                             Color::separator(palette()));
    }
};

// A section: its header above a card holding the rows, and an optional footer below.
struct Section {
    QWidget *widget;
    // The layout's parent widget is the card, not `widget`; the section builders fetch it with
    // parentWidget() to parent their controls.
    QVBoxLayout *rows;
    TextLabel *header;
};

// An empty header still makes its label, so the key section can have it filled in by refresh. An
// empty footer makes none.
Section makeSection(QWidget *parent, const QString &header, const QString &footer = {}) {
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *title = new TextLabel(11, QFont::DemiBold, Color::secondary, widget);
    title->setPlain(header);
    title->setContentsMargins(4, 0, 0, 0);
    layout->addWidget(title);
    auto *card = new Card(widget);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(8);
    layout->addWidget(card);
    if (!footer.isEmpty()) {
        auto *note = new TextLabel(10.5, QFont::Normal, Color::secondary, widget);
        note->setPlain(footer);
        note->setContentsMargins(4, 0, 0, 0);
        layout->addWidget(note);
    }
    return {widget, rows, title};
}

} // namespace

// The services are kept as references, so they have to outlive the tab.
AISettingsTab::AISettingsTab(Preferences &preferences, AIKeyStoring &keychain, Dialogs &dialogs,
                             Notifications &notifications, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), preferences_(preferences), keychain_(keychain), dialogs_(dialogs),
      notifications_(notifications), scheduler_(scheduler) {
    setObjectName(QStringLiteral("aiSettingsTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Accessibility::setName(*scroll, qs(VelaCore::tr("ШІ")));
    auto *form = new QWidget(scroll);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(20, 8, 20, 18);
    formLayout->setSpacing(18);
    formLayout->addWidget(makeKeySection());
    formLayout->addWidget(makeModelSection());
    formLayout->addWidget(makeProviderSection());
    formLayout->addStretch();
    scroll->setWidget(form);
    layout->addWidget(scroll, 1);

    connect(&preferences_, &Preferences::changed, this, [this] { refreshSoon_.request(); });
    // Asking first records the shown provider, so the refresh that follows doesn't ask again.
    // Until the answer arrives the key state is unknown, and neither the stored-key row nor the
    // lock notice appears.
    askKeyState();
    refresh();
}

AISettingsTab::~AISettingsTab() = default;

// An empty or unrecognised stored id counts as OpenAI; the preference itself is not rewritten.
AIProvider AISettingsTab::mainProvider() const {
    return aiProviderFromRaw(preferences_.aiProviderID().toStdString()).value_or(AIProvider::openai);
}

// Until the user picks another provider, editingProviderID is empty and the view follows the main
// provider. An id that doesn't parse is treated the same way.
AIProvider AISettingsTab::provider() const {
    if (ui_.editingProviderID)
        if (auto viewed = aiProviderFromRaw(*ui_.editingProviderID))
            return *viewed;
    return mainProvider();
}

// --- Layout ------------------------------------------------------------------------------------------------

QWidget *AISettingsTab::makeHeader() {
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(28, 18, 28, 10);
    layout->setSpacing(10);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *titleRow = row(7);
    titleRow->addWidget(new SymbolView("sparkles", 19, Color::accent, header));
    auto *title = new TextLabel(20, QFont::DemiBold, Color::primary, header);
    title->setPlain(qs(VelaCore::tr("ШІ-провайдери")));
    titleRow->addWidget(title);
    titleRow->addStretch();
    titles->addLayout(titleRow);
    auto *caption = new TextLabel(11, QFont::Normal, Color::secondary, header);
    caption->setWordWrap(true);
    caption->setPlain(qs(VelaCore::tr("Ключ і модель за замовчуванням для кожного провайдера. Показані лише "
                                      "моделі, відібрані для перекладу.")));
    titles->addWidget(caption);
    layout->addLayout(titles);

    // The picker keeps its natural size; a narrow window scrolls it sideways.
    auto *strip = new QScrollArea(header);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setFixedHeight(36);
    Accessibility::setName(*strip, qs(VelaCore::tr("ШІ-провайдери")));
    auto *picker = new QWidget(strip);
    picker->setObjectName(QStringLiteral("aiProviderPicker"));
    auto *buttons = new QHBoxLayout(picker);
    buttons->setContentsMargins(0, 2, 0, 2);
    buttons->setSpacing(6);
    for (std::size_t i = 0; i < allAIProviders().size(); ++i) {
        const AIProvider p = allAIProviders()[i];
        auto *button = new QToolButton(picker);
        button->setObjectName(QStringLiteral("ai-provider-") + raw(p));
        // The buttons form no exclusive group, so a click toggles just the one clicked; refresh
        // then sets the check on each button from the viewed provider.
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(ViewStyle::plainActionText(qs(name(p))));
        Symbols::setIcon(*button, symbolName(p), providerTint(p));
        button->setIconSize(QSize(14, 14));
        button->setToolTip(ViewStyle::plainToolTip(qs(VelaCore::tr("Показати ключ і модель ") + name(p))));
        // Takes the name as it is: the doubled "&" made for the button's text would be read out
        // here.
        button->setAccessibleName(qs(name(p)));
        button->setFixedHeight(30);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // clicked comes from the user and not from setChecked, so refresh can set the checks
        // without selecting a provider again.
        connect(button, &QToolButton::clicked, this, [this, p] { selectProvider(p); });
        // Stored at the provider's index in allAIProviders(); refresh pairs the two lists by that
        // index, so their order and length must agree.
        providerButtons_[i] = button;
        buttons->addWidget(button);
    }
    buttons->addStretch();
    strip->setWidget(picker);
    strip->setWidgetResizable(true);
    layout->addWidget(strip);
    return header;
}

QWidget *AISettingsTab::makeKeySection() {
    Section section = makeSection(this, {});
    keyHeader_ = section.header;
    QWidget *card = section.rows->parentWidget();

    auto *entry = row(8);
    keyField_ = new QLineEdit(card);
    keyField_->setObjectName(QStringLiteral("aiKeyField"));
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setClearButtonEnabled(false);
    // textEdited is not emitted by setText, so refresh can rewrite the field without coming back
    // here.
    connect(keyField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        ui_.keyDraft = text.toStdString();
        refresh();
    });
    // Return reaches saveKey even while the button is disabled, which is why saveKey checks for an
    // empty key itself.
    connect(keyField_, &QLineEdit::returnPressed, this, &AISettingsTab::saveKey);
    entry->addWidget(keyField_, 1);
    saveButton_ = new QPushButton(qs(VelaCore::tr("Зберегти")), card);
    saveButton_->setObjectName(QStringLiteral("aiSaveKey"));
    // In a dialog an auto-default button may also be pressed by Return, on top of the field's
    // returnPressed.
    saveButton_->setAutoDefault(false);
    connect(saveButton_, &QPushButton::clicked, this, &AISettingsTab::saveKey);
    entry->addWidget(saveButton_);
    section.rows->addLayout(entry);

    errorLabel_ = new SymbolLabel("exclamationmark.triangle.fill", Color::problem, 10.5, QFont::Normal,
                                  Color::problem, card);
    errorLabel_->setObjectName(QStringLiteral("aiKeyError"));
    section.rows->addWidget(errorLabel_);

    // The label and the delete button share one container, so refresh shows or hides them
    // together.
    storedRow_ = new QWidget(card);
    auto *stored = new QHBoxLayout(storedRow_);
    stored->setContentsMargins(0, 0, 0, 0);
    stored->setSpacing(6);
    auto *storedLabel = new SymbolLabel("checkmark.seal.fill", Color::translated, 10.5, QFont::Medium,
                                        Color::translated, storedRow_);
    storedLabel->setText(qs(VelaCore::tr("Ключ збережено в сховищі ключів")));
    storedLabel->label()->setWordWrap(false);
    stored->addWidget(storedLabel, 1);
    auto *deleteButton = new QPushButton(qs(VelaCore::tr("Видалити ключ…")), storedRow_);
    deleteButton->setObjectName(QStringLiteral("aiDeleteKey"));
    deleteButton->setAutoDefault(false);
    deleteButton->setFont(ViewStyle::systemFont(11));
    // The tint is registered rather than set once, so the button's warning colour is picked again
    // when the desktop switches between light and dark.
    ViewStyle::setTextTint(*deleteButton, Color::problem);
    connect(deleteButton, &QPushButton::clicked, this, &AISettingsTab::confirmDelete);
    stored->addWidget(deleteButton);
    section.rows->addWidget(storedRow_);

    auto *note = new TextLabel(10.5, QFont::Normal, Color::secondary, card);
    note->setWordWrap(true);
    note->setPlain(qs(VelaCore::tr("Ключ зберігається лише в системному сховищі ключів. Він не потрапляє в "
                                   "налаштування, PO-файли або резервні копії каталогів.")));
    section.rows->addWidget(note);
    return section.widget;
}

QWidget *AISettingsTab::makeModelSection() {
    Section section = makeSection(this, qs(VelaCore::tr("Модель для перекладу")),
                                  qs(VelaCore::tr("$ — економна · $$ — середня · $$$ — висока вартість")));
    QWidget *card = section.rows->parentWidget();

    auto *picker = row(8);
    auto *label = new TextLabel(11.5, QFont::Normal, Color::primary, card);
    label->setPlain(qs(VelaCore::tr("Модель")));
    picker->addWidget(label);
    modelPicker_ = new QComboBox(card);
    modelPicker_->setObjectName(QStringLiteral("aiModelPicker"));
    modelPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated is emitted when the user chooses, not when refresh refills the list or sets the
    // index; otherwise merely viewing a provider could write a model to the preferences.
    connect(modelPicker_, &QComboBox::activated, this, &AISettingsTab::chooseModel);
    picker->addWidget(modelPicker_);
    picker->addStretch();
    section.rows->addLayout(picker);

    // Shown when a key is stored, while the lock notice below is shown when it is known that none
    // is. During a pending question both are hidden, so the notice doesn't flash up for a provider
    // that has a key.
    modelDetails_ = new QWidget(card);
    auto *details = new QHBoxLayout(modelDetails_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(8);
    modelSymbol_ = new SymbolView("sparkles", 16, Color::primary, modelDetails_);
    details->addWidget(modelSymbol_, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    modelName_ = new TextLabel(11.5, QFont::Medium, Color::primary, modelDetails_);
    texts->addWidget(modelName_);
    modelNote_ = new TextLabel(10.5, QFont::Normal, Color::secondary, modelDetails_);
    modelNote_->setObjectName(QStringLiteral("aiModelNote"));
    modelNote_->setWordWrap(true);
    texts->addWidget(modelNote_);
    details->addLayout(texts, 1);
    section.rows->addWidget(modelDetails_);

    lockNotice_ = new SymbolLabel("lock.fill", Color::secondary, 10.5, QFont::Normal, Color::secondary, card);
    lockNotice_->setObjectName(QStringLiteral("aiModelLocked"));
    lockNotice_->setText(
        qs(VelaCore::tr("Спочатку збережіть API-ключ — після цього можна буде вибрати модель.")));
    section.rows->addWidget(lockNotice_);
    return section.widget;
}

QWidget *AISettingsTab::makeProviderSection() {
    Section section = makeSection(this, qs(VelaCore::tr("Провайдер")));
    QWidget *card = section.rows->parentWidget();

    auto *mainRow = row(8);
    // This symbol is a placeholder: refresh sets the main provider's own symbol and tint before
    // the tab is first seen.
    mainSymbol_ = new SymbolView("sparkles", 14, Color::primary, card);
    mainRow->addWidget(mainSymbol_);
    mainLabel_ = new TextLabel(11.5, QFont::Medium, Color::primary, card);
    mainLabel_->setObjectName(QStringLiteral("aiMainProvider"));
    mainRow->addWidget(mainLabel_);
    mainRow->addStretch();
    useButton_ = new QPushButton(card);
    useButton_->setObjectName(QStringLiteral("aiUseProvider"));
    useButton_->setAutoDefault(false);
    connect(useButton_, &QPushButton::clicked, this, &AISettingsTab::useViewedProvider);
    mainRow->addWidget(useButton_);
    section.rows->addLayout(mainRow);

    auto *note = new TextLabel(10.5, QFont::Normal, Color::secondary, card);
    note->setWordWrap(true);
    note->setPlain(
        qs(VelaCore::tr("Основний провайдер виконує ШІ-переклад. Перегляд іншого провайдера його не "
                        "змінює; ключі та моделі кожного провайдера зберігаються окремо.")));
    section.rows->addWidget(note);

    // This row and the notice after it are alternatives: refresh shows exactly one of them, by
    // whether the viewed provider is in the consent list.
    consentGiven_ = new QWidget(card);
    auto *given = new QHBoxLayout(consentGiven_);
    given->setContentsMargins(0, 0, 0, 0);
    given->setSpacing(8);
    consentGivenLabel_ = new SymbolLabel("checkmark.shield", Color::primary, 10.5, QFont::Normal,
                                         Color::primary, consentGiven_);
    consentGivenLabel_->setObjectName(QStringLiteral("aiConsentGiven"));
    consentGivenLabel_->label()->setWordWrap(false);
    given->addWidget(consentGivenLabel_, 1);
    auto *revoke = new QPushButton(qs(VelaCore::tr("Відкликати згоду")), consentGiven_);
    revoke->setObjectName(QStringLiteral("aiRevokeConsent"));
    revoke->setAutoDefault(false);
    revoke->setFont(ViewStyle::systemFont(11));
    connect(revoke, &QPushButton::clicked, this, &AISettingsTab::revokeConsent);
    given->addWidget(revoke);
    section.rows->addWidget(consentGiven_);

    consentNotice_ =
        new SymbolLabel("hand.raised", Color::secondary, 10.5, QFont::Normal, Color::secondary, card);
    consentNotice_->setObjectName(QStringLiteral("aiConsentNotice"));
    section.rows->addWidget(consentNotice_);
    return section.widget;
}

// --- State -------------------------------------------------------------------------------------------------

void AISettingsTab::refresh() {
    // Both are read once, so the whole pass describes one viewed and one main provider. If the
    // preferences changed the main provider while the view was following it, shownProvider_ no
    // longer matches and the key state is asked anew.
    const AIProvider viewed = provider();
    const AIProvider main = mainProvider();
    // The viewed provider followed a new main provider: its key state is that provider's.
    if (shownProvider_ != viewed)
        askKeyState();

    for (std::size_t i = 0; i < providerButtons_.size(); ++i) {
        QToolButton *button = providerButtons_[i];
        const bool on = allAIProviders()[i] == viewed;
        button->setChecked(on);
        button->setFont(ViewStyle::systemFont(11, on ? QFont::DemiBold : QFont::Normal));
    }

    keyHeader_->setPlain(qs(VelaCore::tr("API-ключ %@", name(viewed))));
    keyField_->setAccessibleName(keyHeader_->text());
    // Typing itself leads here, and setText would move the cursor to the end, so the field is
    // written just when it differs from the draft, such as after a save clears it.
    if (keyField_->text().toStdString() != ui_.keyDraft)
        keyField_->setText(qs(ui_.keyDraft));
    // Three cases: nothing while the key state is unknown, an offer to replace a stored key, or a
    // request to paste one. Saying either of the latter too early could be wrong.
    ViewStyle::setPlaceholder(
        *keyField_, !keyStateKnown_ ? QString()
                    : ui_.hasStoredKey ? qs(VelaCore::tr("Ключ збережено — введіть новий, щоб замінити"))
                                       : qs(VelaCore::tr("Вставте API-ключ…")));
    // Trims as saveKey does, so a draft of spaces alone leaves the button disabled.
    saveButton_->setEnabled(!VelaCore::Unicode::trimWhitespaceAndNewlines(ui_.keyDraft).empty());
    errorLabel_->setVisible(ui_.errorMessage.has_value());
    errorLabel_->setText(qs(ui_.errorMessage.value_or("")));
    storedRow_->setVisible(ui_.hasStoredKey);

    // The model list is rebuilt only for another provider, so an open popup is not disturbed.
    const std::vector<AIModelOption> options = models(viewed);
    // The stored choice is matched against the ids of the offered models, both in the picker and
    // for the details below.
    const QString chosen = preferences_.aiModelID(viewed);
    if (modelPicker_->property("provider").toString() != raw(viewed)) {
        modelPicker_->clear();
        for (const AIModelOption &option : options)
            modelPicker_->addItem(
                ViewStyle::plainActionText(qs(VelaCore::tr("%@  ·  %@", option.name, option.cost))),
                qs(option.id));
        // Records whose models the list holds; the next refresh compares this and leaves the list
        // alone when it matches.
        modelPicker_->setProperty("provider", raw(viewed));
    }
    // This runs on every refresh, not just after a rebuild, so a model changed in the preferences
    // shows too. An id that isn't offered gives index -1, which leaves the picker without a
    // selection.
    modelPicker_->setCurrentIndex(modelPicker_->findData(chosen));
    modelPicker_->setEnabled(ui_.hasStoredKey);
    // Starts from the first model, so the details have something to show when the stored id
    // matches none. It needs models() to give at least one option for the provider.
    AIModelOption selected = options.front();
    for (const AIModelOption &option : options)
        if (qs(option.id) == chosen)
            selected = option;
    modelDetails_->setVisible(ui_.hasStoredKey);
    lockNotice_->setVisible(keyStateKnown_ && !ui_.hasStoredKey);
    modelSymbol_->setSymbol(std::string(symbolName(viewed)), providerTint(viewed));
    modelName_->setPlain(qs(selected.name));
    modelNote_->setPlain(qs(VelaCore::tr("%@. Орієнтовна вартість: %@.", selected.note, selected.cost)));

    // From here the row describes the main provider while the button beside it acts on the viewed
    // one; the button is hidden when the two are the same.
    mainSymbol_->setSymbol(std::string(symbolName(main)), providerTint(main));
    mainLabel_->setPlain(qs(VelaCore::tr("Основний провайдер: ") + name(main)));
    useButton_->setVisible(viewed != main);
    useButton_->setText(ViewStyle::plainActionText(qs(VelaCore::tr("Використовувати ") + name(viewed))));
    // Disabled without a stored key, and also while the state is unknown, since hasStoredKey is
    // false until the answer arrives.
    useButton_->setEnabled(ui_.hasStoredKey);
    useButton_->setToolTip(ViewStyle::plainToolTip(
        qs(ui_.hasStoredKey ? VelaCore::tr("Перекладати через ") + name(viewed)
                            : VelaCore::tr("Спочатку збережіть API-ключ ") + name(viewed))));

    // Consent is kept per provider as a list of raw ids, so it is looked up for the viewed one,
    // not for the main one.
    const bool consented = preferences_.aiConsentedProviders().contains(raw(viewed));
    consentGiven_->setVisible(consented);
    consentGivenLabel_->setText(
        qs(VelaCore::tr("Згоду на надсилання рядків до ") + name(viewed) + VelaCore::tr(" надано")));
    consentNotice_->setVisible(!consented);
    consentNotice_->setText(qs(VelaCore::tr(
        "Перед першим перекладом через %@ Quillmarch попросить згоду на надсилання рядків до %@.",
        name(viewed), apiHost(viewed))));
}

void AISettingsTab::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The state is asked again on each showing, so a key added or removed elsewhere while the tab
    // was hidden is noticed.
    askKeyState();
    refresh();
}

// Forgets the known state and makes sure a fresh answer will come, with at most one question
// running. If question 3 about provider A is running and the view moves to B, the latest number
// becomes 4 and nothing is sent yet; the answer to 3 then finds itself outdated and sends the
// question about B.
void AISettingsTab::askKeyState() {
    const AIProvider viewed = provider();
    shownProvider_ = viewed;
    keyStateKnown_ = false;
    ui_.hasStoredKey = false;
    // The question in flight is about this provider and is the latest: its answer will do.
    if (questionInFlight_ == keyQuestion_ && questionedProvider_ == viewed)
        return;
    // The number goes up even while another question runs; that alone marks the running one as
    // outdated, and its answer handler sends the next.
    ++keyQuestion_;
    if (!questionInFlight_)
        sendKeyQuestion();
}

// Asks about the provider viewed at the moment of sending, so several quick switches between
// providers cost one further question rather than one each.
void AISettingsTab::sendKeyQuestion() {
    questionInFlight_ = keyQuestion_;
    questionedProvider_ = provider();
    // The background function gets the store's address and its own copy of the account name
    // instead of `this`, so it doesn't touch the tab's state outside the interface thread. The
    // store must live until it has finished.
    AIKeyStoring *store = &keychain_;
    scheduler_.background(
        TaskPriority::userInitiated,
        [store, account = keychainAccount(questionedProvider_)] { return store->hasKey(account); }, this,
        [this, question = keyQuestion_](Outcome<bool> answer) {
            // Cleared before anything else, since this question is over whether or not its answer
            // is used, and a new one can be sent again.
            questionInFlight_.reset();
            // The number captured at sending is compared with the latest. After a save the numbers
            // differ too, but the state is already known, so the old answer is dropped and no new
            // question follows.
            if (question != keyQuestion_) {
                // Asked again meanwhile; or a save has told the state.
                if (!keyStateKnown_)
                    sendKeyQuestion();
                return;
            }
            keyStateKnown_ = true;
            // A question that failed counts as no stored key, so the tab shows the model as locked
            // instead of offering a choice it can't confirm.
            ui_.hasStoredKey = answer.ok() && answer.value();
            // If the viewed provider changed without a refresh in between, this call notices it
            // and asks again, so the answer just stored does not stay on show for the wrong
            // provider.
            refresh();
        });
}

// --- Actions -----------------------------------------------------------------------------------------------

void AISettingsTab::selectProvider(AIProvider p) {
    // The click has already switched the button off by itself. Returning early also keeps the
    // typed draft, and leaves editingProviderID empty if the view was following the main provider.
    if (p == provider()) {
        refresh(); // the button stays on
        return;
    }
    // The draft belongs to the provider it was typed for; carried over, it could be saved under
    // the new provider's account. The error goes for the same reason.
    ui_.keyDraft.clear();
    ui_.errorMessage.reset();
    ui_.editingProviderID = std::string(rawValue(p));
    askKeyState();
    refresh();
}

// Stores the trimmed draft for the viewed provider. A refused key and a failing store take the
// same path: the message is shown and the draft stays in the field to be corrected.
void AISettingsTab::saveKey() {
    const std::string key(VelaCore::Unicode::trimWhitespaceAndNewlines(ui_.keyDraft));
    if (key.empty())
        return;
    const AIProvider viewed = provider();
    try {
        // Refused whatever store is behind: a blank or break inside would reach an HTTP header.
        if (auto why = apiKeyRejection(key))
            throw VelaCore::Error(*why);
        keychain_.save(key, keychainAccount(viewed));
    } catch (const VelaCore::Error &e) {
        ui_.errorMessage = e.description();
        refresh();
        return;
    }
    ui_.keyDraft.clear();
    ui_.errorMessage.reset();
    // The save succeeded, so the state is known without asking the store.
    ui_.hasStoredKey = true;
    keyStateKnown_ = true;
    // With question 5 still running, the number becomes 6, so an answer of "no key" from before
    // the save can't overwrite the state set above.
    ++keyQuestion_; // an answer still on its way was asked before the save
    // When the main provider has no key, the one just given a key takes its place. On first use
    // the main provider falls back to OpenAI, so saving a key for another provider makes that one
    // usable at once. A main provider that has a key is left alone.
    const AIProvider main = mainProvider();
    if (main != viewed && !keychain_.hasKey(keychainAccount(main)))
        preferences_.setAiProviderID(raw(viewed));
    refresh();
    // Sent after the key and any change of main provider are in place, so listeners that read them
    // find the new values.
    notifications_.postAIConfigurationChanged();
}

void AISettingsTab::confirmDelete() {
    const std::string provider = name(this->provider());
    AlertRequest request;
    request.title = VelaCore::tr("Видалити ключ %@?", provider);
    request.message = VelaCore::tr("Ключ буде видалено зі сховища ключів. ШІ-переклад через ") + provider +
                      VelaCore::tr(" стане недоступним, доки ви не додасте ключ знову.");
    request.buttons = {VelaCore::tr("Скасувати"), VelaCore::tr("Видалити")};
    // Cancel is both the default and the escape choice, so a stray Return or Escape keeps the key.
    // The indexes refer to the buttons list above, where 1 is the deletion.
    request.defaultButton = 0;
    request.cancelButton = 0;
    request.destructiveButton = 1;
    if (dialogs_.ask(request) == 1)
        deleteKey();
}

void AISettingsTab::deleteKey() {
    const AIProvider viewed = provider();
    try {
        keychain_.remove(keychainAccount(viewed));
    } catch (const VelaCore::Error &e) {
        // The removal failed, so the stored-key state is left as it was and the row with the
        // delete button stays available for another try.
        ui_.errorMessage = e.description();
        refresh();
        return;
    }
    ui_.keyDraft.clear();
    ui_.errorMessage.reset();
    // Must come before askKeyState: that call accepts a running question about the same provider
    // if it is the latest, and would here settle for one asked while the key still existed. With 5
    // running, the number goes to 6 here and to 7 there.
    ++keyQuestion_; // an answer still on its way was asked before the delete
    // Unlike a save, a deletion doesn't assume its result: the store is asked, and the lock notice
    // waits for the answer.
    askKeyState();
    refresh();
    notifications_.postAIConfigurationChanged();
}

void AISettingsTab::chooseModel(int index) {
    // The id travels as the item's data, so the visible text can change freely. An index without
    // an item gives an empty id and is ignored.
    const QString id = modelPicker_->itemData(index).toString();
    if (id.isEmpty())
        return;
    // The whole map is copied, changed for the viewed provider and written back, which keeps the
    // models chosen for the other providers.
    auto map = preferences_.aiModels();
    map.insert(raw(provider()), id);
    preferences_.setAiModels(map);
}

void AISettingsTab::useViewedProvider() {
    // The check repeats what the disabled button expresses, so a provider without a known stored
    // key doesn't become the main one by this route.
    if (ui_.hasStoredKey)
        preferences_.setAiProviderID(raw(provider()));
}

void AISettingsTab::revokeConsent() {
    QStringList consented = preferences_.aiConsentedProviders();
    // Removes each occurrence of the viewed provider and leaves the other consents in place; an id
    // that isn't listed changes nothing. The display is updated through the preferences' changed
    // signal, not from here.
    consented.removeAll(raw(provider()));
    preferences_.setAiConsentedProviders(consented);
}

} // namespace VelaUI
