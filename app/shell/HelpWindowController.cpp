/*
 * Builds a scrolling page of introductory text and shortcut tables, and keeps the window's frame
 * in the settings. The whole page is made once in the constructor, from the table that sections()
 * returns, so its texts stay in the language of that moment. The saved frame is applied last, over
 * the default size. It is written again when the window closes, or on destruction if the window is
 * still showing.
 */
#include "app/shell/HelpWindowController.h"

#include "app/facts/SettingsStore.h"
#include "app/views/Shortcuts.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace VelaUI {

using VelaCore::tr;

namespace {

// The table writes shortcuts as glyphs. Where these belong to a command, the text comes from the
// command itself; glyphs without a command are shown as written.
QString keysFor(std::string_view glyphs) {
    const auto command = Shortcuts::commandForGlyphs(glyphs);
    // The length is passed along because a string_view need not end in a null byte.
    return command ? Shortcuts::nativeText(*command)
                   : QString::fromUtf8(glyphs.data(), qsizetype(glyphs.size()));
}

// The label starts without a parent; it gets one, and with it an owner, when its layout becomes
// part of the page. Plain text keeps Qt from reading markup into a translated string.
QLabel *selectable(const QString &text, const QFont &font) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

std::vector<HelpWindowController::Section> HelpWindowController::sections() {
    struct Row {
        std::string_view glyphs;
        std::string title;
    };
    // Turns one group of rows into a Section, resolving the keys on each call, so the result holds
    // finished texts and nothing that refers back to the rows.
    const auto make = [](const std::string &title, int id, std::initializer_list<Row> rows) {
        Section section{qs(title), id, {}};
        for (const Row &row : rows)
            section.items.push_back({keysFor(row.glyphs), qs(row.title)});
        return section;
    };
    // The glyphs here are lookup keys as well as text: one that no longer matches its command's
    // glyphs falls back to being shown literally.
    return {
        make(VelaCore::tr("Файли"), 0,
             {{"⌘O", VelaCore::tr("Відкрити PO, POT або MO")},
              {"⌘N", VelaCore::tr("Створити переклад із шаблону POT")},
              {"⌘S", VelaCore::tr("Зберегти й зібрати MO")},
              {"⌥⌘S", VelaCore::tr("Зберегти все")},
              {"⇧⌘S", VelaCore::tr("Зберегти як")},
              {"⇧⌘B", VelaCore::tr("Зібрати MO")},
              {"⌘W", VelaCore::tr("Закрити файл")},
              {"⇧⌘]", VelaCore::tr("Наступний відкритий файл")},
              {"⇧⌘[", VelaCore::tr("Попередній відкритий файл")}}),
        make(VelaCore::tr("Записи"), 1,
             {{"⌘↩", VelaCore::tr("Наступний запис")},
              {"⇧⌘↩", VelaCore::tr("Попередній запис")},
              {"⇧⌘U", VelaCore::tr("Наступний неперекладений")},
              {"⌘F", VelaCore::tr("Знайти")},
              {"⌃⌘H", VelaCore::tr("Заголовок файлу")},
              {"⌥⌘P", VelaCore::tr("Властивості перекладу")},
              {"⌥⌘U", VelaCore::tr("Оновити з вихідного коду")}}),
        make(VelaCore::tr("Переклад"), 2,
             {{"⌘B", VelaCore::tr("Копіювати оригінал")},
              {"⌥⌘⌫", VelaCore::tr("Очистити переклад")},
              {"⌥⌘F", VelaCore::tr("Перемкнути нечіткість")},
              {"⌃⌘T", VelaCore::tr("ШІ-переклад")},
              {"⇥", VelaCore::tr("Наступне поле")},
              {"⇧⇥", VelaCore::tr("Попереднє поле")},
              {"⌥⇥", VelaCore::tr("Вставити символ табуляції")},
              {"⌘:", VelaCore::tr("Правопис і граматика")}}),
    };
}

HelpWindowController::HelpWindowController(std::function<void()> onClose, QWidget *parent)
    : QWidget(parent, Qt::Window), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(qs(VelaCore::tr("Довідка Quillmarch")));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always present, the width left for the text, and so its line wrapping, does not
    // depend on whether the page overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);

    auto *intro = new QVBoxLayout;
    intro->setSpacing(6);
    intro->addWidget(selectable(qs(VelaCore::tr("Quillmarch")), ViewStyle::systemFont(17, QFont::DemiBold)));
    for (const std::string &text :
         {VelaCore::tr(
              "Редактор перекладів gettext. Відкрийте файл .po, .pot або .mo, виберіть запис ліворуч і "
              "введіть переклад праворуч. Зміни зберігаються автоматично, а MO-файл збирається поруч із "
              "PO."),
          VelaCore::tr(
              "Жовті записи — нечіткі: вони не потрапляють у MO, доки ви їх не перевірите. Переклади від "
              "ШІ, у яких теги чи посилання відрізняються від оригіналу, теж стають нечіткими.")}) {
        QLabel *paragraph = selectable(qs(text), ViewStyle::systemFont(13));
        paragraph->setWordWrap(true);
        ViewStyle::setTextTint(*paragraph, Color::secondary);
        intro->addWidget(paragraph);
    }
    stack->addLayout(intro);

    QFont keysFont = ViewStyle::systemFont(13, QFont::Medium);
    for (const Section &section : sections()) {
        auto *block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(selectable(section.title, ViewStyle::systemFont(13, QFont::DemiBold)));
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(5);
        int row = 0;
        for (const Shortcut &item : section.items) {
            QLabel *keys = selectable(item.keys, keysFont);
            keys->setObjectName(QStringLiteral("keys"));
            keys->setAccessibleName(item.keys);
            keys->setMinimumWidth(64);
            QLabel *title = selectable(item.title, ViewStyle::systemFont(13));
            title->setWordWrap(true);
            // Aligned to the top so that the keys stay level with the first line of a title that
            // wraps.
            grid->addWidget(keys, row, 0, Qt::AlignLeft | Qt::AlignTop);
            grid->addWidget(title, row, 1);
            ++row;
        }
        // The titles take all the spare width; the key column stays as wide as its widest entry,
        // and at least 64 pixels.
        grid->setColumnStretch(1, 1);
        block->addLayout(grid);
        stack->addLayout(block);
    }
    // Takes up the spare height in a tall window, so the sections stay together at the top.
    stack->addStretch(1);
    // The page is handed over only once its layout is in place, as QScrollArea requires; the
    // scroll area owns it from here on.
    scroll->setWidget(page);
    outer->addWidget(scroll);

    setMinimumSize(minimumWindowSize);
    // Comes before the restore, so this size stands when there is no saved frame or Qt rejects it.
    resize(defaultWindowSize);
    const QByteArray frame =
        QByteArray::fromBase64(IniSettingsStore().string(QString::fromLatin1(frameKey)).toLatin1());
    // restoreGeometry() returns false for data it cannot use, and the window then counts as having
    // no remembered frame.
    if (!frame.isEmpty())
        rememberedFrame_ = restoreGeometry(frame);
}

HelpWindowController::~HelpWindowController() {
    // Covers a window destroyed while open, which gets no closeEvent(). A closed one is hidden by
    // now and has saved its frame already.
    if (isVisible())
        rememberFrame();
}

void HelpWindowController::rememberFrame() {
    IniSettingsStore store;
    // The geometry is binary and the store takes text, hence Base64, whose characters all survive
    // the Latin-1 conversion both ways.
    store.setString(QString::fromLatin1(frameKey), QString::fromLatin1(saveGeometry().toBase64()));
    store.sync();
}

void HelpWindowController::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    // An ignored close leaves the window open, so neither the frame is saved nor the callback used
    // up.
    if (!event->isAccepted())
        return;
    rememberFrame();
    // The exchange empties onClose_, so a second close finds nothing to call. The callback waits
    // for the next turn because it may delete this window, which is still handling its close event
    // here. With the window as the timer's context, destroying it before that turn drops the call.
    if (auto callback = std::exchange(onClose_, nullptr))
        QTimer::singleShot(0, this, [callback = std::move(callback)] { callback(); });
}

} // namespace VelaUI
