/*
 * Edits a catalog's properties on three tabs through a draft, and changes the document when the
 * user applies. Each control writes to the draft with a setter; changed signals from the draft,
 * the document and the preferences request refresh(), which copies the draft back into the
 * controls. That loop settles because display() leaves equal values alone. The tab bar, the page
 * stack and Draft::allTabs share one index and must keep the same order. apply() turns the draft
 * into a header for the document, and the two file choosers rewrite the draft's path lists
 * relative to the base folder.
 */
#include "app/views/properties/TranslationPropertiesSheet.h"

#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/PlatformServices.h"
#include "app/state/properties/TranslationPropertiesDraft.h"
#include "app/views/Accessibility.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/Shortcuts.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "app/views/properties/SheetParts.h"
#include "core/checks/PluralRules.h"
#include "core/extraction/SourceFileType.h"
#include "core/extraction/SourceSettings.h"
#include "core/io/POTextEncoding.h"
#include "core/text/Error.h"
#include "core/text/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace VelaUI {

using VelaCore::SourceSettings;
using Draft = TranslationPropertiesDraft;
namespace Parts = SheetParts;

namespace {

// Gives the field's content as UTF-8, the form in which the draft's setters receive it.
std::string text(const QLineEdit *field) {
    return field->text().toStdString();
}

// Shows the draft's text unless the field already shows it, so the caret and typing undo stay; a text wider
// than a field the user is not in shows from its start.
void display(QLineEdit *field, const std::string &value) {
    const QString shown = qs(value);
    if (field->text() == shown)
        return;
    // setText() does not emit textEdited, the signal the fields are connected to, so showing a
    // draft value does not write it back.
    field->setText(shown);
    if (!field->hasFocus())
        field->setCursorPosition(0);
}

// Unlike the line edits, a check box reports changes made by code too: setChecked() emits toggled,
// which calls the draft's setter with the value the draft already has. The comparison makes the
// next pass do nothing.
void display(QCheckBox *box, bool value) {
    if (box->isChecked() != value)
        box->setChecked(value);
}

// One item per line without a final newline, the form in which the list fields hold their entries.
QString joined(const std::vector<std::string> &items) {
    QStringList list;
    for (const std::string &item : items)
        list << qs(item);
    return list.join(QLatin1Char('\n'));
}

// Wraps a tab's content in a scroll area, which takes ownership of it. The content follows the
// width of the sheet and scrolls when it is taller than the space between header and footer.
QWidget *page(QWidget *content, TranslationPropertiesDraft::Tab tab) {
    auto *scroll = new QScrollArea;
    Accessibility::setName(*scroll, qs(TranslationPropertiesDraft::title(tab)));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

QLineEdit *lineEdit(const char *objectName) {
    auto *field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(objectName));
    return field;
}

// The order here is the order in the combo box, and the spelling is what gets stored in the draft
// when an item is chosen.
const char *const commonCharsets[] = {"UTF-8",        "ISO-8859-1",   "ISO-8859-2", "Windows-1250",
                                      "Windows-1251", "Windows-1252", "Shift_JIS",  "EUC-JP"};

} // namespace

// Lists the eight common names, plus the current one if it is missing from them and POTextEncoding
// knows it. A known "KOI8-R" would become the ninth item, at index 8. An unknown name is left out,
// and refresh() then shows no selection.
std::vector<QString> TranslationPropertiesSheet::charsetItems(const std::string &charset) {
    std::vector<QString> items;
    for (const char *name : commonCharsets)
        items.push_back(QString::fromLatin1(name));
    const QString current = qs(charset);
    // The comparison is exact, so a recognised "utf-8" counts as different from "UTF-8" and gets
    // an item of its own.
    if (std::find(items.begin(), items.end(), current) == items.end() &&
        VelaCore::POTextEncoding::encoding(charset))
        items.push_back(current);
    return items;
}

// The initialiser of draft_ reads options_ and document_, so both members must be declared before
// it in the class. It has to use options_, not the parameter, which has been moved from by then.
// The document must not be null, and panels and notifications are kept as references that have to
// outlive the sheet.
TranslationPropertiesSheet::TranslationPropertiesSheet(std::shared_ptr<PODocument> document,
                                                       FilePanels &panels, Notifications &notifications,
                                                       Options options, QWidget *parent)
    : QDialog(parent), document_(std::move(document)), panels_(panels), notifications_(notifications),
      options_(std::move(options)), draft_(options_.draft ? options_.draft : new Draft(*document_)) {
    // The sheet becomes the owner in both cases: a draft passed in through the options is deleted
    // together with the sheet, just like one created here.
    draft_->setParent(this);
    // Must precede the building of the pages, because buildPaths() reads the suggested folder to
    // decide whether its section starts visible.
    if (options_.suggestSources)
        draft_->suggestSources(document_->url());

    setObjectName(QStringLiteral("translationPropertiesSheet"));
    setWindowTitle(qs(VelaCore::tr("Властивості перекладу")));
    setWindowModality(Qt::WindowModal);
    setFixedSize(740, 650);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: title, file name, symbol and the tab picker.
    auto *header = new QWidget;
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(20, 20, 20, 14);
    headerColumn->setSpacing(16);
    auto *titleRow = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto *title = new QLabel(qs(VelaCore::tr("Властивості перекладу")));
    title->setFont(ViewStyle::systemFont(Parts::titleSize, QFont::DemiBold));
    // Left empty here; refresh() sets the name, so it follows the document's URL if that changes
    // while the sheet is open.
    fileName_ = Parts::secondary(QString(), Parts::bodySize);
    titles->addWidget(title);
    titles->addWidget(fileName_);
    titleRow->addLayout(titles);
    titleRow->addStretch();
    auto *symbol = new QLabel;
    Symbols::setPixmap(*symbol, "doc.badge.gearshape", Color::accent, QSize(26, 26));
    titleRow->addWidget(symbol);
    headerColumn->addLayout(titleRow);
    tabs_ = new QTabBar;
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->setAccessibleName(qs(VelaCore::tr("Розділ")));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    // A tab's position is its index in allTabs; the currentChanged handler and refresh() both rely
    // on that to convert between the two.
    for (Draft::Tab tab : Draft::allTabs)
        tabs_->addTab(qs(Draft::title(tab)));
    headerColumn->addWidget(tabs_, 0, Qt::AlignHCenter);
    column->addWidget(header);
    column->addWidget(Parts::divider());

    // The pages are added in the order of the tabs, since refresh() passes one index to both the
    // bar and the stack.
    pages_ = new QStackedWidget;
    pages_->addWidget(page(buildGeneral(), Draft::Tab::general));
    pages_->addWidget(page(buildPaths(), Draft::Tab::paths));
    pages_->addWidget(page(buildKeywords(), Draft::Tab::keywords));
    column->addWidget(pages_, 1);
    column->addWidget(Parts::divider());

    // Footer: the error line, the hint and the buttons.
    auto *footer = new QWidget;
    auto *footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(20, 14, 20, 14);
    footerColumn->setSpacing(10);
    error_ = new Parts::ErrorLine;
    footerColumn->addWidget(error_);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(
        Parts::secondary(qs(VelaCore::tr("Зміни застосуються після підтвердження.")), Parts::captionSize));
    buttons->addStretch();
    auto *cancel = new QPushButton(qs(VelaCore::tr("Скасувати")));
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    // The title depends on the same callback that apply() runs after a successful change, so the
    // button announces the scan exactly when one is requested.
    apply_ = new QPushButton(options_.onApplyAndScan ? qs(VelaCore::tr("Застосувати й сканувати"))
                                                     : qs(VelaCore::tr("Застосувати")));
    apply_->setObjectName(QStringLiteral("apply"));
    // Return applies the sheet; cancel has auto-default switched off above so that it does not
    // take the key over when focused.
    apply_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(apply_);
    footerColumn->addLayout(buttons);
    column->addWidget(footer);

    // Cancelling needs no undo: the edits live in the draft, which goes away with the sheet.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] { apply(); });
    // Connected after the tabs exist, because adding the first one makes it current and emits
    // currentChanged(0). Heard here, that would reset a draft which asks for another tab. The
    // range check drops the -1 that a bar without a current tab reports.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(Draft::allTabs.size()))
            draft_->setTab(Draft::allTabs[static_cast<std::size_t>(index)]);
    });
    connect(draft_, &Draft::changed, this, [this] { refreshSoon_.request(); });
    // The document matters because the surplus plural forms are counted in its catalog and the
    // header shows its file name.
    connect(document_.get(), &PODocument::changed, this, [this] { refreshSoon_.request(); });
    // The preferences matter for the profile button, which is enabled while a translator identity
    // is set.
    connect(&document_->preferences(), &Preferences::changed, this, [this] { refreshSoon_.request(); });
    refresh();
}

TranslationPropertiesSheet::~TranslationPropertiesSheet() = default;

QWidget *TranslationPropertiesSheet::buildGeneral() {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(14);

    // "Каталог": four rows of a field 252 points wide and an accessory.
    auto *catalogRows = new QFormLayout;
    catalogRows->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Lays out a fixed-width field with an optional accessory after it; a null accessory adds
    // nothing, and the stretch keeps both at the left so that the fields line up. The lambda
    // captures by reference and is used just within this method.
    auto addRow = [&](const QString &title, QLineEdit *field, QWidget *accessory) {
        field->setFixedWidth(252);
        // Named by its row, not by the section around it.
        field->setAccessibleName(title);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(field);
        if (accessory)
            row->addWidget(accessory);
        row->addStretch();
        catalogRows->addRow(title, row);
    };
    project_ = lineEdit("project");
    team_ = lineEdit("team");
    translator_ = lineEdit("translator");
    language_ = lineEdit("language");
    myProfile_ = new QPushButton(qs(VelaCore::tr("Мій профіль")));
    myProfile_->setObjectName(QStringLiteral("myProfile"));
    myProfile_->setAutoDefault(false);
    // A push button keeps room for its menu arrow beside the title; a tool button draws it over the text.
    chooseLanguage_ = new QPushButton(qs(VelaCore::tr("Обрати мову")));
    chooseLanguage_->setObjectName(QStringLiteral("chooseLanguage"));
    chooseLanguage_->setAutoDefault(false);
    // setMenu() does not take ownership, so the button is made the menu's parent to have it
    // deleted with the button.
    auto *languages = new QMenu(chooseLanguage_);
    for (const VelaCore::PluralRule &rule : VelaCore::PluralRules::sortedByName()) {
        QAction *item =
            languages->addAction(ViewStyle::plainActionText(qs(rule.localizedName() + " — " + rule.code)));
        // The code is copied into the lambda, which runs long after the loop's reference is gone.
        // Choosing a language writes to the draft and not to the field; the field and the plural
        // rule text follow in refresh().
        connect(item, &QAction::triggered, this, [this, code = rule.code] { draft_->setLanguage(code); });
    }
    chooseLanguage_->setMenu(languages);
    addRow(qs(VelaCore::tr("Назва й версія проєкту")), project_, nullptr);
    addRow(qs(VelaCore::tr("Мовна команда")), team_, nullptr);
    addRow(qs(VelaCore::tr("Перекладач")), translator_, myProfile_);
    addRow(qs(VelaCore::tr("Код мови")), language_, chooseLanguage_);
    column->addWidget(Parts::section(qs(VelaCore::tr("Каталог")), catalogRows));

    // textEdited reports typing but not setText(), so these connections carry the user's changes
    // to the draft without echoing what refresh() displays.
    connect(project_, &QLineEdit::textEdited, this, [this] { draft_->setProject(text(project_)); });
    connect(team_, &QLineEdit::textEdited, this, [this] { draft_->setTeam(text(team_)); });
    connect(translator_, &QLineEdit::textEdited, this, [this] { draft_->setTranslator(text(translator_)); });
    connect(language_, &QLineEdit::textEdited, this, [this] { draft_->setLanguage(text(language_)); });
    // The identity is read at the click, so a change made in the preferences while the sheet is
    // open is used.
    connect(myProfile_, &QPushButton::clicked, this,
            [this] { draft_->setTranslator(document_->preferences().translatorIdentity().toStdString()); });

    // "Форми множини".
    auto *plural = new QVBoxLayout;
    // Decides which of the two widgets below is visible: the editable expression when ticked,
    // otherwise the text of the language's ready-made rule.
    customPlural_ = new QCheckBox(qs(VelaCore::tr("Власний вираз")));
    customPlural_->setObjectName(QStringLiteral("customPlural"));
    pluralExpression_ = lineEdit("pluralExpression");
    ViewStyle::setPlaceholder(*pluralExpression_, qs(VelaCore::tr("nplurals=3; plural=(…);")));
    pluralExpression_->setFont(ViewStyle::monospacedFont(Parts::bodySize));
    ruleText_ = new QLabel;
    ruleText_->setObjectName(QStringLiteral("ruleText"));
    // Plural expressions contain comparison signs, which automatic format detection might take for
    // markup.
    ruleText_->setTextFormat(Qt::PlainText);
    ruleText_->setWordWrap(true);
    ruleText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Has no title yet because it includes the number of surplus forms, which refresh() counts.
    trimExtraForms_ = new QCheckBox;
    trimExtraForms_->setObjectName(QStringLiteral("trimExtraForms"));
    trimCaption_ = Parts::caption(Shortcuts::withDesktopKeys(qs(VelaCore::tr(
        "Це також видалить текст у цих формах. Зміну можна скасувати командою «Відмінити» (⌘Z)."))));
    plural->addWidget(customPlural_);
    plural->addWidget(pluralExpression_);
    plural->addWidget(ruleText_);
    plural->addWidget(Parts::caption(qs(VelaCore::tr(
        "Зміна правила не видаляє заповнені форми перекладів. Зайві форми буде позначено зауваженням."))));
    plural->addWidget(trimExtraForms_);
    plural->addWidget(trimCaption_);
    column->addWidget(Parts::section(qs(VelaCore::tr("Форми множини")), plural));
    connect(customPlural_, &QCheckBox::toggled, this, [this](bool on) { draft_->setCustomPlural(on); });
    connect(pluralExpression_, &QLineEdit::textEdited, this,
            [this] { draft_->setPluralExpression(text(pluralExpression_)); });
    connect(trimExtraForms_, &QCheckBox::toggled, this, [this](bool on) { draft_->setTrimExtraForms(on); });

    // "Кодування каталогу".
    auto *encoding = new QVBoxLayout;
    auto *encodingRow = new QFormLayout;
    // A fixed text and not a control: nothing in the draft corresponds to it.
    encodingRow->addRow(QStringLiteral("PO / MO"), new QLabel(QStringLiteral("UTF-8")));
    encoding->addLayout(encodingRow);
    encoding->addWidget(Parts::caption(
        qs(VelaCore::tr("Під час збереження старі кодування перетворюються на UTF-8 без зміни тексту."))));
    column->addWidget(Parts::section(qs(VelaCore::tr("Кодування каталогу")), encoding));
    column->addStretch();
    return content;
}

// Builds a titled multi-line list bound to one text of the draft. The accessors are member
// function pointers, so paths, exclusions and keywords share this code. The new editor is stored
// through the reference parameter because refresh() and showEvent() need it later, while the
// returned block goes into the layout.
QWidget *TranslationPropertiesSheet::sourceList(const QString &title, int height,
                                                const std::string &objectName,
                                                const std::string &(Draft::*get)() const,
                                                void (Draft::*set)(std::string), TranslationField *&field) {
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *label = new QLabel(title);
    label->setFont(ViewStyle::systemFont(Parts::calloutSize, QFont::Medium));
    column->addWidget(label);
    MultilineTextEditor::Parameters parameters;
    // The member pointers are captured by value since the parameters end with this call. draft_ is
    // looked up at each use, so the editor reads the current text and stores edits without a copy
    // of its own here.
    parameters.text = {[this, get] { return (draft_->*get)(); },
                       [this, set](const std::string &value) { (draft_->*set)(value); }};
    parameters.placeholder = qs(VelaCore::tr("Один запис на рядок"));
    // Named by its title: the placeholder, the same for every list, would not tell the lists apart.
    parameters.accessibilityLabel = title;
    parameters.fontSize = 12;
    parameters.height = height;
    parameters.monospaced = true;
    // The entries are paths and keyword specifications, not prose.
    parameters.spellCheck = false;
    field = new TranslationField(document_->preferences().defaults(), notifications_, parameters);
    field->setObjectName(qs(objectName));
    column->addWidget(field);
    return block;
}

QWidget *TranslationPropertiesSheet::buildPaths() {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(14);

    // The suggestion, while there is one.
    suggestion_ = new QWidget;
    suggestion_->setObjectName(QStringLiteral("suggestion"));
    auto *suggestionColumn = new QVBoxLayout(suggestion_);
    suggestionColumn->setSpacing(6);
    suggestionColumn->addWidget(
        new Parts::SymbolLabel("wand.and.stars", qs(VelaCore::tr("Запропоновано теку проєкту")),
                               ViewStyle::systemFont(Parts::headlineSize, QFont::DemiBold)));
    suggestedFolder_ = new QLabel;
    suggestedFolder_->setObjectName(QStringLiteral("suggestedFolder"));
    suggestedFolder_->setTextFormat(Qt::PlainText);
    suggestedFolder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    suggestedFolder_->setFont(ViewStyle::monospacedFont(Parts::calloutSize));
    suggestionColumn->addWidget(suggestedFolder_);
    suggestionColumn->addWidget(
        Parts::caption(qs(VelaCore::tr("У файлі ще немає джерел. Перевірте теку, шляхи, виключення й типи "
                                       "файлів, потім натисніть «Застосувати й сканувати»."))));
    auto *suggestionBox = new QVBoxLayout;
    suggestionBox->addWidget(suggestion_);
    // The whole section is shown or hidden, not just suggestion_ inside it, so that no empty frame
    // remains.
    auto *suggestionSection = Parts::section(QString(), suggestionBox);
    column->addWidget(suggestionSection);
    // Handles visibility apart from refresh(), which updates the folder's text. The section is the
    // context object, so the connection ends with it.
    connect(draft_, &Draft::suggestedFolderChanged, suggestionSection, [this, suggestionSection] {
        suggestionSection->setVisible(draft_->suggestedFolder().has_value());
    });
    // The constructor may have asked for a suggestion before this connection existed, so the
    // starting state is read directly.
    suggestionSection->setVisible(draft_->suggestedFolder().has_value());

    // "Вихідний код".
    auto *sources = new QVBoxLayout;
    auto *baseRow = new QHBoxLayout;
    baseRow->addWidget(new QLabel(qs(VelaCore::tr("Базова тека"))));
    basePath_ = lineEdit("basePath");
    basePath_->setAccessibleName(qs(VelaCore::tr("Базова тека")));
    baseRow->addWidget(basePath_, 1);
    auto *chooseBase = new QPushButton(qs(VelaCore::tr("Обрати…")));
    chooseBase->setObjectName(QStringLiteral("chooseBase"));
    chooseBase->setAutoDefault(false);
    baseRow->addWidget(chooseBase);
    sources->addLayout(baseRow);
    sources->addWidget(Parts::caption(qs(VelaCore::tr(
        "Відносний шлях базової теки рахується від PO-файлу. Шляхи нижче — від базової теки."))));
    sources->addWidget(sourceList(qs(VelaCore::tr("Файли й теки для сканування")), 95, "paths", &Draft::paths,
                                  &Draft::setPaths, paths_));
    auto *addRow = new QHBoxLayout;
    auto *addFiles = new QPushButton(qs(VelaCore::tr("Додати файли…")));
    addFiles->setObjectName(QStringLiteral("addFiles"));
    auto *addFolder = new QPushButton(qs(VelaCore::tr("Додати теку…")));
    addFolder->setObjectName(QStringLiteral("addFolder"));
    for (QPushButton *button : {addFiles, addFolder}) {
        button->setAutoDefault(false);
        addRow->addWidget(button);
    }
    addRow->addStretch();
    sources->addLayout(addRow);
    sources->addWidget(sourceList(qs(VelaCore::tr("Виключення")), 62, "excludedPaths", &Draft::excludedPaths,
                                  &Draft::setExcludedPaths, excludedPaths_));
    sources->addWidget(
        Parts::caption(qs(VelaCore::tr("Один шлях на рядок. Для виключень можна використовувати * і **, "
                                       "наприклад vendor або **/*.min.js."))));
    column->addWidget(Parts::section(qs(VelaCore::tr("Вихідний код")), sources));
    connect(basePath_, &QLineEdit::textEdited, this, [this] { draft_->setBasePath(text(basePath_)); });
    // this-> is required: inside this method the plain name means the local button, which hides
    // the member function.
    connect(chooseBase, &QPushButton::clicked, this, [this] { this->chooseBase(); });
    // The flag tells choosePaths() what the panel offers: false for files, true for folders.
    connect(addFiles, &QPushButton::clicked, this, [this] { choosePaths(false); });
    connect(addFolder, &QPushButton::clicked, this, [this] { choosePaths(true); });

    // File types.
    auto *types = new QVBoxLayout;
    auto *typesHeader = new QHBoxLayout;
    auto *typesTitle = new QLabel(qs(VelaCore::tr("Типи файлів")));
    typesTitle->setFont(ViewStyle::systemFont(Parts::calloutSize, QFont::Medium));
    typesHeader->addWidget(typesTitle);
    typesHeader->addStretch();
    recommended_ = new QPushButton(qs(VelaCore::tr("Рекомендовані")));
    recommended_->setObjectName(QStringLiteral("recommended"));
    recommended_->setAutoDefault(false);
    recommended_->setFont(ViewStyle::systemFont(Parts::captionSize));
    recommended_->setToolTip(ViewStyle::plainToolTip(
        qs(VelaCore::tr("Увімкнути всі типи файлів, з яких Quillmarch уміє витягувати рядки"))));
    typesHeader->addWidget(recommended_);
    types->addLayout(typesHeader);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    // Fills a grid of two columns row by row: index 0 goes to row 0, column 0, index 1 to row 0,
    // column 1, and index 5 to row 2, column 1.
    int index = 0;
    for (const VelaCore::SourceFileType &type : VelaCore::SourceFileType::all()) {
        auto *cell = new QWidget;
        auto *cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 2, 0, 2);
        cellColumn->setSpacing(0);
        auto *box = new QCheckBox(ViewStyle::plainActionText(qs(type.name)));
        box->setObjectName(qs("fileType." + type.id));
        cellColumn->addWidget(box);
        auto *patterns = Parts::caption(qs(type.patternList()));
        patterns->setContentsMargins(22, 0, 0, 0);
        cellColumn->addWidget(patterns);
        grid->addWidget(cell, index / 2, index % 2, Qt::AlignTop | Qt::AlignLeft);
        // The id is copied into the handler, so it does not depend on the loop variable.
        connect(box, &QCheckBox::toggled, this,
                [this, id = type.id](bool on) { draft_->setFileType(id, on); });
        // Remembers which box stands for which type; refresh() walks these pairs to show the
        // draft's selection.
        fileTypes_.emplace_back(type.id, box);
        ++index;
    }
    types->addLayout(grid);
    auto *typeRows = new QFormLayout;
    otherExtensions_ = lineEdit("otherExtensions");
    ViewStyle::setPlaceholder(*otherExtensions_, QStringLiteral("vue, svelte"));
    typeRows->addRow(qs(VelaCore::tr("Інші розширення")), otherExtensions_);
    // Starts empty; refresh() adds the items because they depend on the draft's current charset.
    charset_ = new QComboBox;
    charset_->setObjectName(QStringLiteral("charset"));
    typeRows->addRow(qs(VelaCore::tr("Кодування вихідного коду")), charset_);
    types->addLayout(typeRows);
    types->addWidget(Parts::caption(
        qs(VelaCore::tr("Інші розширення читаються як C-подібний код. Для Blade увімкнено також {{ }}, "
                        "{!! !!}, @lang і @choice; для WordPress JSON — назви, описи й ключові слова "
                        "за схемою WordPress."))));
    column->addWidget(Parts::section(QString(), types));
    // Changes the draft alone; the boxes are ticked when refresh() compares each of them with it.
    connect(recommended_, &QPushButton::clicked, this, [this] { draft_->useRecommendedFileTypes(); });
    connect(otherExtensions_, &QLineEdit::textEdited, this,
            [this] { draft_->setOtherExtensions(text(otherExtensions_)); });
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so the selection
    // made in refresh() does not come back as an edit.
    connect(charset_, &QComboBox::activated, this, [this](int item) {
        if (item >= 0)
            draft_->setCharset(charset_->itemText(item).toStdString());
    });
    column->addStretch();
    return content;
}

// Builds the tab whose two controls, the default keywords box and the list of additional ones, are
// written to the draft independently of each other.
QWidget *TranslationPropertiesSheet::buildKeywords() {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(14);
    auto *recognition = new QVBoxLayout;
    defaultKeywords_ =
        new QCheckBox(qs(VelaCore::tr("Використовувати стандартні gettext / WordPress-функції")));
    defaultKeywords_->setObjectName(QStringLiteral("defaultKeywords"));
    recognition->addWidget(defaultKeywords_);
    recognition->addWidget(
        Parts::caption(qs(VelaCore::tr("__, _e, _x, _n, _nx, esc_html__, esc_attr__, gettext, ngettext, "
                                       "pgettext та інші. Twig: фільтр trans і блок {% trans %}."))));
    recognition->addWidget(sourceList(qs(VelaCore::tr("Додаткові ключові слова")), 180, "keywords",
                                      &Draft::keywords, &Draft::setKeywords, keywords_));
    recognition->addWidget(
        Parts::caption(qs(VelaCore::tr("Один запис на рядок: t — перший аргумент; t:2 — другий; tn:1,2 — "
                                       "однина й множина; tx:1,2c — текст і контекст. Номери аргументів "
                                       "починаються з 1."))));
    column->addWidget(Parts::section(qs(VelaCore::tr("Розпізнавання перекладів")), recognition));
    auto *note = new QVBoxLayout;
    note->addWidget(Parts::caption(
        qs(VelaCore::tr("Витягуються сталі рядки. Виклики зі змінними або складними виразами "
                        "показуються як пропущені, щоб не створювати неправильні переклади. Вихідні "
                        "файли не змінюються."))));
    column->addWidget(Parts::section(QString(), note));
    column->addStretch();
    connect(defaultKeywords_, &QCheckBox::toggled, this, [this](bool on) { draft_->setDefaultKeywords(on); });
    return content;
}

void TranslationPropertiesSheet::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // As in any dialog, what is typed at once goes into the first field of the tab shown, replacing its text.
    QWidget *first = project_;
    if (draft_->tab() == Draft::Tab::paths)
        first = basePath_;
    else if (draft_->tab() == Draft::Tab::keywords)
        first = keywords_->editor();
    // The cast gives null for a field that is not a QLineEdit; such a field takes the focus with
    // its text left unselected.
    if (auto *line = qobject_cast<QLineEdit *>(first))
        line->selectAll();
    first->setFocus(Qt::OtherFocusReason);
}

// Copies the draft's state into every control that shows it. It can run at any moment, also while
// the user is typing, so each step either compares first or is harmless to repeat.
void TranslationPropertiesSheet::refresh() {
    const Draft &draft = *draft_;
    fileName_->setText(qs(document_->url().filename().string()));
    // The distance from the start of allTabs is the index: the third tab gives 2.
    const int tabIndex = static_cast<int>(
        std::find(Draft::allTabs.begin(), Draft::allTabs.end(), draft.tab()) - Draft::allTabs.begin());
    // A real change emits currentChanged, whose handler sets the tab the draft already has.
    if (tabs_->currentIndex() != tabIndex)
        tabs_->setCurrentIndex(tabIndex);
    pages_->setCurrentIndex(tabIndex);

    display(project_, draft.project());
    display(team_, draft.team());
    display(translator_, draft.translator());
    display(language_, draft.language());
    myProfile_->setEnabled(!document_->preferences().translatorIdentity().isEmpty());
    display(customPlural_, draft.customPlural());
    display(pluralExpression_, draft.pluralExpression());
    // Exactly one of the expression field and the rule text is visible, depending on the draft's
    // custom plural choice.
    pluralExpression_->setVisible(draft.customPlural());
    ruleText_->setVisible(!draft.customPlural());
    // Looked up from the draft's language and not the document's, so the text follows the code as
    // it is typed. A code without a rule switches from the monospaced expression to a sentence in
    // the system font.
    if (const auto rule = VelaCore::PluralRules::rule(draft.language())) {
        ruleText_->setFont(ViewStyle::monospacedFont(Parts::calloutSize));
        ruleText_->setText(qs(rule->expression));
    } else {
        ruleText_->setFont(ViewStyle::systemFont(Parts::calloutSize));
        ruleText_->setText(qs(VelaCore::tr(
            "Для цієї мови немає готового правила. Наявне правило збережеться; за потреби введіть власне.")));
    }
    // Counted anew against the document's present catalog, since both the draft's rule and the
    // translations can change while the sheet is open.
    const std::int64_t surplus = draft.surplusFormCount(document_->catalog());
    trimExtraForms_->setText(qs(VelaCore::tr("Видалити зайві форми: %lld", surplus)));
    display(trimExtraForms_, draft.trimExtraForms());
    // With no surplus form the choice is hidden together with its caption. This affects the view
    // alone; the value stays in the draft, and apply() passes it on.
    trimExtraForms_->setVisible(surplus >= 1);
    trimCaption_->setVisible(surplus >= 1);

    // Without a suggestion the old text may remain, because the section around it is hidden by
    // then.
    if (draft.suggestedFolder())
        suggestedFolder_->setText(QFile::decodeName(draft.suggestedFolder()->c_str()));
    display(basePath_, draft.basePath());
    // The parameters contain accessors that read the draft, not a text, so the same set remains
    // right after each change and is handed back instead of being built again.
    for (TranslationField *field : {paths_, excludedPaths_, keywords_})
        field->setParameters(field->editor()->parameters());
    for (const auto &[id, box] : fileTypes_)
        display(box, draft.hasFileType(id));
    // Disabled while the draft already has the recommended types, when a click would change
    // nothing.
    recommended_->setEnabled(!draft.usesRecommendedFileTypes());
    display(otherExtensions_, draft.otherExtensions());
    const std::vector<QString> items = charsetItems(draft.charset());
    // The list is rebuilt just when its items differ, which spares the combo box a reset on
    // ordinary edits. Moving from one common charset to another leaves the items as they are.
    if (items != charsetShown_) {
        // Clearing and refilling change the current index, and the first item added to an empty
        // box becomes current. The blocker keeps these passing states from being signalled; the
        // right index is set below.
        const QSignalBlocker blocker(charset_);
        charset_->clear();
        for (const QString &item : items)
            charset_->addItem(item);
        charsetShown_ = items;
    }
    // "Windows-1251" is found at index 4. A charset that charsetItems() left out gives -1, so the
    // box shows no choice instead of a wrong one.
    const auto selected = std::find(items.begin(), items.end(), qs(draft.charset()));
    charset_->setCurrentIndex(selected == items.end() ? -1 : static_cast<int>(selected - items.begin()));

    display(defaultKeywords_, draft.defaultKeywords());
    error_->setMessage(draft.errorMessage());
}

// Both building the header and applying it may throw. In that case the sheet stays open with the
// user's edits, and applied_, the callback and accept() are not reached.
void TranslationPropertiesSheet::apply() {
    try {
        const VelaCore::POHeader header = draft_->header();
        document_->applyProperties(header, draft_->originalHeader(), draft_->trimExtraForms());
    } catch (const std::exception &error) {
        // The message is stored in the draft because refresh() takes the error line from there;
        // set directly on the label, it would be overwritten by the next refresh.
        draft_->setErrorMessage(VelaCore::descriptionOf(error));
        return;
    }
    // Set before the callback and accept(), so code that runs in response to either already sees
    // the sheet as applied.
    applied_ = true;
    // Runs after the document has its new properties, so a scan started here works with the
    // settings just applied. It stands outside the try block: a failure in it is not reported as
    // failed properties.
    if (options_.onApplyAndScan)
        options_.onApplyAndScan();
    accept();
}

// Moves the base folder while keeping what the listed paths point to. If the base goes from /p to
// /p/web, an entry that meant /p/web/js has to be written relative to the new folder, so every
// path is resolved against the old base and then expressed from the new one.
void TranslationPropertiesSheet::chooseBase() {
    const std::filesystem::path &catalogURL = document_->url();
    OpenPanelRequest request;
    request.chooseDirectories = true;
    request.directory = draft_->sources().baseURL(catalogURL);
    const auto chosen = panels_.chooseFilesToOpen(request);
    // An empty choice means the panel was cancelled, and the draft is left untouched.
    if (chosen.empty())
        return;
    const std::filesystem::path newBase = chosen.front();
    // A copy taken once the panel has closed, so the loops below work on settings that the setters
    // at the end cannot alter.
    const SourceSettings settings = draft_->sources();
    // Must be worked out before setBasePath(); afterwards the old entries could no longer be
    // resolved to the places they meant.
    const std::filesystem::path oldBase = settings.baseURL(catalogURL);
    std::vector<std::string> paths;
    for (const std::string &path : settings.paths)
        paths.push_back(SourceSettings::relativePath(SourceSettings::resolve(path, oldBase), newBase));
    std::vector<std::string> excluded;
    for (const std::string &path : settings.excludedPaths)
        excluded.push_back(
            path.find_first_of("*?") != std::string::npos
                ? path
                : SourceSettings::relativePath(SourceSettings::resolve(path, oldBase), newBase));
    // The draft is written after all conversions are finished, so an exception thrown in one of
    // them leaves the old base and the old lists together.
    draft_->setPaths(joined(paths).toStdString());
    draft_->setExcludedPaths(joined(excluded).toStdString());
    // The base itself is stored relative to the folder of the catalog, not to the catalog file,
    // hence parent_path().
    draft_->setBasePath(SourceSettings::relativePath(newBase, catalogURL.parent_path()));
}

// Appends the chosen files or folders to the draft's path list, written relative to the current
// base; entries already listed stay in front.
void TranslationPropertiesSheet::choosePaths(bool directories) {
    const std::filesystem::path base = draft_->sources().baseURL(document_->url());
    OpenPanelRequest request;
    request.chooseDirectories = directories;
    request.allowsMultipleSelection = true;
    request.directory = base;
    const auto chosen = panels_.chooseFilesToOpen(request);
    if (chosen.empty())
        return;
    // The newline keeps the last existing entry apart from the first new one: "src" and a chosen
    // lib.c become "src\nlib.c\n", not "srclib.c".
    std::string text = draft_->paths() + "\n";
    for (const std::filesystem::path &url : chosen)
        text += SourceSettings::relativePath(url, base) + "\n";
    // Splitting the text and joining it again leaves newlines just between entries, so the
    // separators added above do not pile up with repeated use.
    std::vector<std::string> lines = Draft::lines(text);
    draft_->setPaths(joined(lines).toStdString());
}

} // namespace VelaUI
