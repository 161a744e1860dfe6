/*
 * Builds the About window from top to bottom and keeps one shared instance for later calls. The
 * constructor settles the release notes first, then stacks the header column, the notes card if
 * there are notes, a separator and the footer, and last fixes the window's size from the finished
 * layout. The helper functions return layouts and widgets that the constructor puts in place. The
 * static show() creates the shared instance on first use and passes on to present().
 */
#include "app/shell/AboutWindowController.h"

#include "app/facts/AppBuildInfo.h"
#include "app/facts/AppData.h"
#include "app/facts/AppInfo.h"
#include "app/shell/AppUpdater.h"
#include "app/views/PlatformQt.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace VelaUI {

using VelaCore::tr;

namespace {

// Set only by show(), on its first call. Windows built directly through the constructor are not
// registered here, so shared() does not return them. Closing the shared window must only hide it,
// since this pointer is used again by the next show().
AboutWindowController *sharedWindow = nullptr;

// The card behind the release notes: a faint fill and a hairline, rounded.
class NotesCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // Replaces QFrame's own drawing. Both colours are worked out from the current palette on each
    // paint, so a change of colour scheme shows at the next repaint.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QColor primary = Color::primary(palette());
        ViewStyle::paintCard(painter, *this, 12, Color::withOpacity(primary, 0.04),
                             Color::withOpacity(primary, 0.08));
    }
};

// Both parts are escaped because they land in HTML: a quote in the address would otherwise end the
// href attribute early. The two-argument arg() fills both places in one pass, so a "%2" inside the
// address is not taken for a placeholder.
QString link(const std::string &url, const QString &text) {
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(qs(url).toHtmlEscaped(), text.toHtmlEscaped());
}

// The author, linked to the site, and the product's page.
QHBoxLayout *authorLine(QWidget *window, const std::string &language) {
    auto *authorRow = new QHBoxLayout;
    authorRow->setSpacing(6);
    const QString author = qs(VelaCore::tr("Розробники Quillmarch"));
    const QString line = qs(VelaCore::tr("Автор: %@", author.toStdString()));
    QString authorHtml = line.toHtmlEscaped();
    // A translation may put the name anywhere in the line, so it is searched for. In "Автор:
    // Розробники Quillmarch" it starts at 7, and the first 7 characters stay plain text. The
    // pieces are escaped one by one, since escaping the joined line would break the link's tags.
    // If the name isn't found, the whole line stays as text without a link.
    if (const auto at = line.indexOf(author); at >= 0)
        authorHtml = line.left(at).toHtmlEscaped() + link(AppInfo::siteURL(language), author) +
                     line.mid(at + author.size()).toHtmlEscaped();
    auto *authorLabel = new QLabel(authorHtml, window);
    authorLabel->setObjectName(QStringLiteral("author"));
    authorLabel->setTextFormat(Qt::RichText);
    // Without this a click would only emit linkActivated and open nothing.
    authorLabel->setOpenExternalLinks(true);
    authorLabel->setFont(ViewStyle::systemFont(12));
    ViewStyle::setTextTint(*authorLabel, Color::secondary);
    QLabel *dot = ViewStyle::plainLabel(QStringLiteral("·"), ViewStyle::systemFont(12), window);
    ViewStyle::setTextTint(*dot, Color::tertiary);
    auto *page =
        new QLabel(link(AppInfo::pageURL(language), qs(VelaCore::tr("Сторінка Quillmarch"))), window);
    page->setObjectName(QStringLiteral("productPage"));
    page->setTextFormat(Qt::RichText);
    page->setOpenExternalLinks(true);
    page->setFont(ViewStyle::systemFont(12));
    // This stretch and the equal one at the end share the spare width, which keeps the row
    // centred.
    authorRow->addStretch(1);
    authorRow->addWidget(authorLabel);
    authorRow->addWidget(dot);
    authorRow->addWidget(page);
    authorRow->addStretch(1);
    return authorRow;
}

// The icon, name, version, description and the author line.
QVBoxLayout *headerColumn(QWidget *window, const std::string &language) {
    auto *header = new QVBoxLayout;
    header->setContentsMargins(44, 0, 44, 0);
    header->setSpacing(0);
    auto *icon = new QLabel(window);
    const QIcon appIcon = QApplication::windowIcon();
    // Without an application icon a symbol of the same size takes its place, so the header keeps
    // its height.
    if (appIcon.isNull())
        Symbols::setPixmap(*icon, "character.book.closed.fill", Color::accent, QSize(112, 112));
    else
        icon->setPixmap(appIcon.pixmap(QSize(112, 112)));
    icon->setFixedSize(112, 112);
    // QIcon::pixmap may return less than the size asked for but does not enlarge, so the label
    // scales a smaller picture up to 112 pixels.
    icon->setScaledContents(true);
    header->addWidget(icon, 0, Qt::AlignHCenter);
    header->addSpacing(8);
    QLabel *name = ViewStyle::plainLabel(QStringLiteral("Quillmarch"),
                                         ViewStyle::systemFont(26, QFont::DemiBold), window);
    header->addWidget(name, 0, Qt::AlignHCenter);
    header->addSpacing(4);
    QFont digits = ViewStyle::systemFont(12);
    QLabel *version =
        ViewStyle::plainLabel(qs(VelaCore::tr("Версія %@", AppInfo::versionText())), digits, window);
    version->setObjectName(QStringLiteral("version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ViewStyle::setTextTint(*version, Color::secondary);
    header->addWidget(version, 0, Qt::AlignHCenter);
    header->addSpacing(16);
    QLabel *description = ViewStyle::plainLabel(
        qs(VelaCore::tr("Нативний редактор перекладів gettext для Linux: редагує PO, POT і MO, "
                        "знаходить помилки й збирає MO під час збереження.")),
        ViewStyle::systemFont(13), window);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    description->setFixedWidth(430);
    // The height of wrapped text depends on its width, so it is measured at the same 430 pixels
    // that are fixed above. The text, font and wrapping must be set before this; a change to any
    // of them afterwards could cut the text off.
    description->setFixedHeight(description->heightForWidth(430));
    header->addWidget(description, 0, Qt::AlignHCenter);
    header->addSpacing(12);
    header->addLayout(authorLine(window, language));
    return header;
}

// The newest release's notes; a long list scrolls.
QWidget *notesCard(QWidget *window, const ReleaseNotes &notes) {
    auto *card = new NotesCard(window);
    card->setObjectName(QStringLiteral("notesCard"));
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(18, 16, 18, 16);
    stack->setSpacing(10);
    stack->addWidget(ViewStyle::plainLabel(qs(VelaCore::tr("Що нового у %@", notes.version)),
                                           ViewStyle::systemFont(13, QFont::DemiBold), card));
    // Has no parent yet: either the scroll area or the card's layout takes it over below,
    // depending on its height.
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (const std::string &item : notes.items) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel *bullet = ViewStyle::plainLabel(QStringLiteral("•"), ViewStyle::systemFont(13), list);
        ViewStyle::setTextTint(*bullet, Color::tertiary);
        QLabel *text = ViewStyle::plainLabel(qs(item), ViewStyle::systemFont(13), list);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(bullet, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        rows->addLayout(row);
    }
    // The window's width less the 28 pixel margins around the card and the 18 pixel margins inside
    // it: 560 - 56 - 36 = 468. These numbers must stay in step with the margins set in the
    // constructor and on the stack above.
    const int listWidth = AboutWindowController::windowWidth - 2 * 28 - 2 * 18;
    list->setFixedWidth(listWidth);
    list->adjustSize();
    // Measured at the width the list will really get, as wrapping decides the height.
    // heightForWidth gives -1 when the layout has no height that depends on width, so the size
    // hint is checked too. A list of exactly 320 pixels still goes in without scrolling.
    if (list->heightForWidth(listWidth) > 320 || list->sizeHint().height() > 320) {
        // Narrowed to 468 - 14 - 12 = 442 pixels, because the vertical bar is always shown and
        // takes part of the width, while the horizontal one is off and could not reveal text that
        // was cut.
        list->setFixedWidth(listWidth - 14 - 12);
        auto *scroll = new QScrollArea(card);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setWidget(list);
        scroll->setFixedHeight(320);
        // The card shows through: the scroll area fills the list it holds, and its own view, by default.
        scroll->viewport()->setAutoFillBackground(false);
        // Has to follow setWidget, which turns the list's background fill on.
        list->setAutoFillBackground(false);
        stack->addWidget(scroll);
    } else {
        // Undoes the fixed width used for measuring, so that the card's layout sets the width from
        // here on.
        list->setMinimumWidth(0);
        list->setMaximumWidth(QWIDGETSIZE_MAX);
        stack->addWidget(list);
    }
    return card;
}

// The copyright.
QWidget *footerBar(QWidget *window) {
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(28, 0, 28, 0);
    footer->setSpacing(12);
    QLabel *copyright =
        ViewStyle::plainLabel(QString::fromUtf8(AppBuildInfo::copyright), ViewStyle::systemFont(11), window);
    copyright->setObjectName(QStringLiteral("copyright"));
    ViewStyle::setTextTint(*copyright, Color::secondary);
    footer->addWidget(copyright);
    footer->addStretch(1);
    // No update button: AppUpdater is never supported here.
    static_assert(!AppUpdater::isSupported());
    auto *footerBox = new QWidget(window);
    footerBox->setLayout(footer);
    footerBox->setFixedHeight(52);
    return footerBox;
}

} // namespace

// The notes given by the caller win; otherwise they are looked up by language, which is still
// intact for the header's links. If neither yields notes, the card and the spacing above it are
// left out and the window is shorter.
AboutWindowController::AboutWindowController(std::string language, std::optional<ReleaseNotes> notes,
                                             const std::filesystem::path &dataDirectory)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      notes_(notes ? std::move(notes) : ReleaseNotes::bundled(language, dataDirectory)) {
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(qs(VelaCore::tr("Про Quillmarch")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 44, 0, 0);
    layout->setSpacing(0);

    layout->addLayout(headerColumn(this, language));
    if (notes_) {
        layout->addSpacing(24);
        QWidget *card = notesCard(this, *notes_);
        auto *cardRow = new QHBoxLayout;
        cardRow->setContentsMargins(28, 0, 28, 0);
        cardRow->addWidget(card);
        layout->addLayout(cardRow);
    }

    layout->addSpacing(24);
    layout->addWidget(ViewStyle::separatorLine(Qt::Horizontal, this));
    layout->addWidget(footerBar(this));

    // Brings the layout's cached sizes up to date before they are read. The height is then taken
    // for exactly 560 pixels, since wrapped notes need a different height at another width.
    // Anything added to the window must come before this.
    layout->activate();
    setFixedSize(windowWidth, layout->hasHeightForWidth() ? layout->totalHeightForWidth(windowWidth)
                                                          : layout->totalSizeHint().height());
}

AboutWindowController *AboutWindowController::shared() {
    return sharedWindow;
}

// Hides QWidget::show, so calling show() on any object of this class also brings up the shared
// window; use present() for a particular instance. A QApplication must exist by then, as a widget
// is created.
void AboutWindowController::show() {
    if (!sharedWindow)
        sharedWindow = new AboutWindowController(AppInfo::siteLanguage(), std::nullopt, AppData::directory());
    sharedWindow->present();
}

void AboutWindowController::present() {
    bringForward(*this);
}

// A plain QWidget, unlike QDialog, does not close on Escape by itself. Other keys go to the base
// class for the usual handling.
void AboutWindowController::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace VelaUI
