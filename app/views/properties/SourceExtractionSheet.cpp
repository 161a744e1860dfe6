/*
 * Takes one extraction session through a dialog of four stacked pages: folder confirmation,
 * progress, result, and a blank one for every other state. The pages are built once in the
 * constructor, so the session must be complete when it is passed in. After that the session is the
 * source of truth: its changed signal leads through refreshSoon_ to refresh(), which picks the
 * page and updates labels and buttons, while resultChanged goes straight to rebuildList(). Buttons
 * call the session and let the sheet follow. The sheet's own state, apart from widgets, is
 * confirmed_, which keeps a scan from starting before unusual folders are accepted.
 */
#include "app/views/properties/SourceExtractionSheet.h"

#include "app/state/PODocument.h"
#include "app/state/properties/SourceExtractionSession.h"
#include "app/views/Accessibility.h"
#include "app/views/ViewStyle.h"
#include "app/views/properties/SheetParts.h"
#include "core/text/Localization.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace VelaUI {

namespace Parts = SheetParts;

namespace {

// Puts the separator, read as UTF-8, between items but not after the last; an empty vector gives
// an empty string.
QString joined(const std::vector<std::string> &items, const char *separator) {
    QStringList list;
    for (const std::string &item : items)
        list << qs(item);
    return list.join(QString::fromUtf8(separator));
}

// The first three lines of a text.
QString firstLines(const std::string &text) {
    // "a\nb\nc\nd" splits into four parts and comes back as "a\nb\nc"; a text of three lines or
    // fewer is returned unchanged. A newline after the third line counts as an empty fourth part
    // and is dropped.
    QStringList lines = qs(text).split(QLatin1Char('\n'));
    if (lines.size() > 3)
        lines = lines.mid(0, 3);
    return lines.join(QLatin1Char('\n'));
}

// Returns an item that belongs to no list yet; the caller's addItem() hands it to the list, which
// deletes it on clear().
QListWidgetItem *sectionItem(const QString &title) {
    auto *item = new QListWidgetItem(title);
    QFont font = ViewStyle::systemFont(Parts::calloutSize, QFont::DemiBold);
    item->setFont(font);
    // Enabled without the selectable flag: the heading is drawn in normal colours but cannot be
    // picked.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

} // namespace

// The session must not be null: the title block and buildConfirmation() already read from it. The
// builders run before the connections because obsoleteMissing_ is created in buildResult(), and
// the first rebuildList() and refresh() come last because they touch widgets from every part of
// the sheet.
SourceExtractionSheet::SourceExtractionSheet(std::shared_ptr<SourceExtractionSession> session,
                                             QWidget *parent)
    : QDialog(parent), session_(std::move(session)) {
    setObjectName(QStringLiteral("sourceExtractionSheet"));
    setWindowTitle(qs(VelaCore::tr("Оновлення з вихідного коду")));
    setWindowModality(Qt::WindowModal);
    setFixedSize(780, 650);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto *title = new QLabel(qs(VelaCore::tr("Оновлення з вихідного коду")));
    title->setFont(ViewStyle::systemFont(Parts::titleSize, QFont::DemiBold));
    titles->addWidget(title);
    titles->addWidget(
        Parts::secondary(QFile::decodeName(session_->document().url().filename().c_str()), Parts::bodySize));
    column->addLayout(titles);

    pages_ = new QStackedWidget;
    // Shown when nothing is pending, running or found, for example after a scan that ended without
    // a result, so that the error line below stands alone.
    emptyPage_ = new QWidget;
    confirmationPage_ = buildConfirmation();
    progressPage_ = buildProgress();
    resultPage_ = buildResult();
    for (QWidget *page : {emptyPage_, confirmationPage_, progressPage_, resultPage_})
        pages_->addWidget(page);
    // The stretch gives the pages all spare height and holds the error line and footer at the
    // bottom of the fixed-size sheet.
    column->addWidget(pages_, 1);

    error_ = new Parts::ErrorLine;
    column->addWidget(error_);
    column->addWidget(Parts::divider());

    auto *footer = new QHBoxLayout;
    footer->addWidget(
        Parts::secondary(qs(VelaCore::tr("Вихідні файли залишаються без змін.")), Parts::captionSize));
    footer->addStretch();
    stop_ = new QPushButton;
    stop_->setObjectName(QStringLiteral("stop"));
    // Buttons in a dialog are auto-default unless told otherwise and would take over Return when
    // focused. With this off for stop_ and scan_, Return stays with update_; while folders await
    // confirmation update_ is hidden, so Return starts nothing.
    stop_->setAutoDefault(false);
    scan_ = new QPushButton(qs(VelaCore::tr("Сканувати")));
    scan_->setObjectName(QStringLiteral("scan"));
    scan_->setAutoDefault(false);
    update_ = new QPushButton(qs(VelaCore::tr("Оновити переклад")));
    update_->setObjectName(QStringLiteral("update"));
    update_->setDefault(true);
    for (QPushButton *button : {stop_, scan_, update_})
        footer->addWidget(button);
    column->addLayout(footer);

    connect(stop_, &QPushButton::clicked, this, [this] { stopOrCancel(); });
    connect(scan_, &QPushButton::clicked, this, [this] { confirmAndScan(); });
    connect(update_, &QPushButton::clicked, this, [this] { update(); });
    // Also fires when refresh() sets the box from the session; the value written back is then the
    // one just read.
    connect(obsoleteMissing_, &QCheckBox::toggled, this,
            [this](bool on) { session_->setObsoleteMissing(on); });
    // The sheet is the context object of both session connections, so they end with the sheet even
    // if another owner keeps the session alive.
    connect(session_.get(), &SourceExtractionSession::changed, this, [this] { refreshSoon_.request(); });
    connect(session_.get(), &SourceExtractionSession::resultChanged, this,
            &SourceExtractionSheet::rebuildList);
    // The session may already hold a result when the sheet is made, and the signals report just
    // later changes, so both views are filled once by hand.
    rebuildList();
    refresh();
}

SourceExtractionSheet::~SourceExtractionSheet() = default;

QWidget *SourceExtractionSheet::buildConfirmation() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("confirmationPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new Parts::SymbolLabel("exclamationmark.shield",
                                             qs(VelaCore::tr("Перевірте теки для сканування")),
                                             ViewStyle::systemFont(Parts::headlineSize, QFont::DemiBold)));
    auto *explanation = new QLabel(
        qs(VelaCore::tr("Налаштування джерел у цьому файлі вказують на теки поза проєктом перекладу або на "
                        "дуже широкі теки. Quillmarch прочитає з них файли вибраних типів:")));
    explanation->setWordWrap(true);
    explanation->setFont(ViewStyle::systemFont(Parts::bodySize));
    column->addWidget(explanation);
    // The folders are read once, while the page is built; later changes in the session would not
    // reach these lines, although confirmationPending() asks the session anew each time.
    for (const std::filesystem::path &folder : session_->foldersToConfirm()) {
        auto *line = new QLabel(QFile::decodeName(folder.c_str()));
        line->setObjectName(QStringLiteral("folder"));
        // Without this QLabel guesses the format, and a folder name that looks like markup would
        // be rendered instead of shown as it is.
        line->setTextFormat(Qt::PlainText);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setFont(ViewStyle::monospacedFont(Parts::calloutSize));
        column->addWidget(line);
    }
    column->addWidget(Parts::caption(qs(VelaCore::tr(
        "Якщо ви не налаштовували ці шляхи самі, скасуйте й перевірте «Властивості → Джерела»."))));
    column->addStretch();
    return page;
}

QWidget *SourceExtractionSheet::buildProgress() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("progressPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 30, 0, 30);
    auto *bar = new QProgressBar;
    // Equal minimum and maximum turn the bar into a busy indicator, since no count of files is
    // available here.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    auto *label = new QLabel(qs(VelaCore::tr("Читання вибраних файлів…")));
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addWidget(bar);
    column->addStretch();
    return page;
}

// The counters and the summary start with empty text and the check box with no state of its own;
// refresh() fills them from the session.
QWidget *SourceExtractionSheet::buildResult() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("resultPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *counters = new QHBoxLayout;
    counters->setSpacing(24);
    const QFont callout = ViewStyle::systemFont(Parts::calloutSize);
    files_ = new Parts::SymbolLabel("doc.on.doc", QString(), callout);
    files_->setObjectName(QStringLiteral("files"));
    strings_ = new Parts::SymbolLabel("text.quote", QString(), callout);
    strings_->setObjectName(QStringLiteral("strings"));
    skipped_ = new Parts::SymbolLabel("exclamationmark.triangle", QString(), callout);
    skipped_->setObjectName(QStringLiteral("skipped"));
    for (QWidget *counter :
         {static_cast<QWidget *>(files_), static_cast<QWidget *>(strings_), static_cast<QWidget *>(skipped_)})
        counters->addWidget(counter);
    counters->addStretch();
    column->addLayout(counters);
    summary_ = Parts::secondary(QString(), Parts::calloutSize);
    summary_->setObjectName(QStringLiteral("summary"));
    column->addWidget(summary_);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("list"));
    // Named by its first section, which every result has.
    Accessibility::setName(*list_, qs(VelaCore::tr("Знайдені повідомлення")));
    list_->setWordWrap(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSpacing(3);
    // Long results lay out a batch at a time, so the sheet stays responsive.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(200);
    column->addWidget(list_, 1);
    obsoleteMissing_ = new QCheckBox(qs(VelaCore::tr("Позначити відсутні в джерелах записи застарілими")));
    obsoleteMissing_->setObjectName(QStringLiteral("obsoleteMissing"));
    column->addWidget(obsoleteMissing_);
    column->addWidget(
        Parts::caption(qs(VelaCore::tr("Увімкніть лише для повного набору джерел. Для окремих файлів "
                                       "залиште вимкненим: решта перекладів збережеться."))));
    nothingFound_ = Parts::caption(
        qs(VelaCore::tr("Повідомлень не знайдено. Перевірте шляхи, ключові слова й типи файлів.")));
    nothingFound_->setObjectName(QStringLiteral("nothingFound"));
    column->addWidget(nothingFound_);
    return page;
}

void SourceExtractionSheet::rebuildList() {
    // Cleared before the result is checked, so a result that has gone away leaves no old messages
    // behind.
    list_->clear();
    const auto &result = session_->result();
    if (!result)
        return;
    list_->addItem(sectionItem(qs(VelaCore::tr("Знайдені повідомлення"))));
    for (const VelaCore::POEntry &entry : result->entries) {
        // One entry becomes one item of several lines. The message "File" with plural "Files",
        // context "menu" and references a.c:1 and b.c:2 gives four lines, the last being "a.c:1,
        // b.c:2"; without plural and context there are two.
        QStringList lines{firstLines(entry.msgid)};
        if (entry.msgidPlural)
            lines << qs(VelaCore::tr("Множина: ")) + qs(std::string(*entry.msgidPlural));
        if (entry.context)
            lines << qs(VelaCore::tr("Контекст: ")) + qs(*entry.context);
        lines << joined(entry.references, ", ");
        auto *item = new QListWidgetItem(lines.join(QLatin1Char('\n')));
        item->setFlags(Qt::ItemIsEnabled);
        list_->addItem(item);
    }
    if (result->warnings.empty())
        return;
    list_->addItem(sectionItem(qs(VelaCore::tr("Пропущені виклики"))));
    // The template argument is spelled out because the size and the int limit have different
    // types. With 250 warnings 100 are listed and the closing line reports 150; with exactly 100
    // there is no closing line.
    const auto shown = std::min<std::size_t>(result->warnings.size(), shownWarnings);
    for (std::size_t i = 0; i < shown; ++i) {
        auto *item = new QListWidgetItem(qs(result->warnings[i]));
        item->setFont(ViewStyle::systemFont(Parts::captionSize));
        item->setFlags(Qt::ItemIsEnabled);
        list_->addItem(item);
    }
    if (result->warnings.size() > shown) {
        auto *more = new QListWidgetItem(qs(VelaCore::tr(
            "Інших зауважень: %lld", static_cast<std::int64_t>(result->warnings.size() - shown))));
        more->setFont(ViewStyle::systemFont(Parts::captionSize));
        more->setFlags(Qt::ItemIsEnabled);
        list_->addItem(more);
    }
}

// True until confirmAndScan() is called, provided that the session names folders; a session
// without any is ready to scan from the start.
bool SourceExtractionSheet::confirmationPending() const {
    return !confirmed_ && !session_->foldersToConfirm().empty();
}

void SourceExtractionSheet::confirmAndScan() {
    // Set before the scan starts, so that any refresh from here on leaves the confirmation page.
    confirmed_ = true;
    session_->start();
    refresh();
}

// reject() ends in done(), which cancels again, so the session's cancel() has to tolerate a second
// call.
void SourceExtractionSheet::stopOrCancel() {
    session_->cancel();
    reject();
}

// A successful merge closes the sheet as accepted. On failure it stays open with its result, and
// refresh() brings up the session's error message.
void SourceExtractionSheet::update() {
    if (session_->apply())
        accept();
    else
        refresh();
}

// accept(), reject(), Escape and the window's close button all end here, which makes it the one
// place needed to stop the scan.
void SourceExtractionSheet::done(int result) {
    // However the sheet closes, a running scan stops.
    session_->cancel();
    // Comes after the cancel because the base class hides the dialog and emits its finished
    // signals, whose receivers then find the session already cancelled.
    QDialog::done(result);
}

void SourceExtractionSheet::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Scanning begins on showing, not on construction, so a sheet that is built but not opened
    // reads no source files.
    if (!confirmationPending())
        session_->start();
}

// The order of the page tests matters: confirmation goes before everything, and a running scan
// goes before a result, so a result left from an earlier scan does not cover the progress page.
void SourceExtractionSheet::refresh() {
    SourceExtractionSession &session = *session_;
    const auto &result = session.result();
    const bool pending = confirmationPending();
    if (pending)
        pages_->setCurrentWidget(confirmationPage_);
    else if (session.isRunning())
        pages_->setCurrentWidget(progressPage_);
    else if (result)
        pages_->setCurrentWidget(resultPage_);
    else
        pages_->setCurrentWidget(emptyPage_);

    // Without a result the labels keep their old text, which is harmless to the view because the
    // result page is then not the current one.
    if (result) {
        files_->setText(qs(VelaCore::tr("Файлів: %lld", static_cast<std::int64_t>(result->files.size()))));
        strings_->setText(
            qs(VelaCore::tr("Рядків: %lld", static_cast<std::int64_t>(result->entries.size()))));
        skipped_->setText(
            qs(VelaCore::tr("Пропущено: %lld", static_cast<std::int64_t>(result->warnings.size()))));
        skipped_->setVisible(!result->warnings.empty());
        // The merge preview is optional; its label is hidden when there is none, so no stale
        // counts stay beside a new result.
        if (const auto summary = session.summary()) {
            summary_->setText(
                qs(VelaCore::tr("Нових: %lld · Оновлених: %lld · Відновлених: %lld · Застарілих: %lld",
                                summary->added, summary->updated, summary->revived, summary->obsoleted)));
            summary_->setVisible(true);
        } else {
            summary_->setVisible(false);
        }
        nothingFound_->setVisible(result->entries.empty());
    }
    if (obsoleteMissing_->isChecked() != session.obsoleteMissing())
        obsoleteMissing_->setChecked(session.obsoleteMissing());
    error_->setMessage(session.errorMessage());

    stop_->setText(session.isRunning() ? qs(VelaCore::tr("Зупинити")) : qs(VelaCore::tr("Скасувати")));
    // Exactly one of the two action buttons is visible: scan_ before the folders are confirmed,
    // update_ afterwards.
    scan_->setVisible(pending);
    update_->setVisible(!pending);
    // A result without entries keeps the button disabled even when marking missing entries is
    // ticked, so an empty scan cannot turn the whole catalog obsolete from here.
    update_->setEnabled(!session.isRunning() && result && !result->entries.empty());
}

} // namespace VelaUI
