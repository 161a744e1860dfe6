/*
 * Carries out the state layer's requests for panels, alerts, the clipboard and windows with Qt
 * widgets. Paths go to a panel as Qt text and come back through a lookup that finds the real bytes
 * again where the text lost them. A save choice passes the request's refusal while the panel is
 * still open, so the user can choose again. Alerts map the request's buttons to box buttons kept
 * in the same order, and the index in that order is the answer. The open and save panels share one
 * remembered folder, which changes after an accepted panel.
 */
#include "app/views/PlatformQt.h"

#include "app/state/CatalogFileTypes.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace VelaUI {

namespace {

// Decodes the path's raw bytes with Qt's file name encoding. Bytes that do not decode become
// U+FFFD, so fromNative cannot restore such a name; fromPanel exists for that case.
QString nativePath(const std::filesystem::path &path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

std::filesystem::path fromNative(const QString &path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The file a panel's choice names. Panels know names only as Qt's texts, where bytes that are not UTF-8
// show as U+FFFD: such a name is the one entry of its folder that shows so. None when several do, as the
// choice cannot tell which one was meant.
std::optional<std::filesystem::path> fromPanel(const QString &chosen) {
    const std::filesystem::path path = fromNative(chosen);
    if (!chosen.contains(QChar::ReplacementCharacter))
        return path;
    // Rebuilt part by part, as a folder in the middle may have a lossy name too. An absolute path
    // starts with "/", so `resolved` already names a real folder when the first doubtful part is
    // looked up in it.
    std::filesystem::path resolved;
    for (const std::filesystem::path &part : path) {
        const QString shown = nativePath(part);
        std::vector<std::filesystem::path> named;
        // The error code keeps an unreadable or missing folder from throwing: the search ends and
        // the part counts as not found.
        std::error_code error;
        if (shown.contains(QChar::ReplacementCharacter))
            for (auto entry = std::filesystem::directory_iterator(resolved, error);
                 !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
                if (nativePath(entry->path().filename()) == shown)
                    named.push_back(entry->path().filename());
        if (named.size() > 1)
            return std::nullopt;
        // No match keeps the part as the panel gave it, which covers a new file's name in a save
        // panel. One match puts the entry's real bytes in its place.
        resolved /= named.empty() ? part : named.front();
    }
    return resolved;
}

// Callers show this when fromPanel returns nothing, then leave that choice out or keep the panel
// open. The text names the last part of the path, without its folder.
void sayIndistinct(const QString &chosen) {
    QtDialogs().inform(
        VelaCore::tr("Панель не розрізняє ці файли"),
        VelaCore::tr("У теці кілька файлів показуються як «%@»: їхні назви різняться лише байтами, що не є "
                     "UTF-8. Перейменуйте потрібний файл або передайте його програмі з командного рядка.",
                     QFileInfo(chosen).fileName().toStdString()),
        AlertStyle::warning);
}

// Panels and alerts open over the window the user works in.
QWidget *parentWindow() {
    // The modal widget comes first: a warning raised from inside an open save panel must have that
    // panel as its parent, not the window the panel blocks. With neither, the result is null and
    // the dialog has no parent.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

QString joined(const std::vector<std::string> &globs) {
    QStringList parts;
    for (const std::string &glob : globs)
        parts << qs(glob);
    return parts.join(QLatin1Char(' '));
}

// The request's message under the panel's own controls (the desktop's native panels have no place for it).
void addMessage(QFileDialog &dialog, const std::string &message) {
    // The cast also gives null when the dialog has no layout; the message is then left out and the
    // panel works without it.
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (message.empty() || !grid)
        return;
    auto *label = new QLabel(&dialog);
    label->setObjectName(QStringLiteral("panelMessage"));
    ViewStyle::setPlainText(*label, qs(message));
    label->setWordWrap(true);
    // Rows count from zero, so rowCount() is the first free row, and the label spans the full
    // width below the controls.
    grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

// Empty arguments leave Qt's defaults: no extensions means no name filter, no directory means Qt
// picks the starting folder.
void prepare(QFileDialog &dialog, const std::vector<std::string> &extensions, const QString &directory) {
    const QStringList filters = panelNameFilters(extensions);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!directory.isEmpty())
        dialog.setDirectory(directory);
}

QMessageBox::Icon iconFor(AlertStyle style) {
    switch (style) {
    case AlertStyle::informational:
        return QMessageBox::Information;
    case AlertStyle::warning:
        return QMessageBox::Warning;
    case AlertStyle::critical:
        return QMessageBox::Critical;
    }
    // Reached by a value outside the listed styles.
    return QMessageBox::Warning;
}

// A save panel that asks the request's refusal before Qt's own question about replacing the file: the user
// is told at once that a location cannot be taken and chooses again, instead of agreeing to replace it first.
class SavePanel : public QFileDialog {
public:
    SavePanel(QWidget *parent, const QString &title,
              std::function<std::optional<SaveRefusal>(const std::filesystem::path &)> refusal)
        : QFileDialog(parent, title), refusal_(std::move(refusal)) {}

protected:
    // Returning without the base call leaves the panel open with the user's entry in place. The
    // base call comes last because it asks about replacing a file and then closes the panel.
    void accept() override {
        const QStringList files = selectedFiles();
        // A folder is entered, not chosen.
        if (!files.isEmpty() && !QFileInfo(files.front()).isDir()) {
            const std::optional<std::filesystem::path> chosen = fromPanel(files.front());
            if (!chosen) {
                sayIndistinct(files.front());
                return;
            }
            // A request may come without a refusal; calling an empty std::function would throw, so
            // it counts as no objection.
            if (const std::optional<SaveRefusal> refused = refusal_ ? refusal_(*chosen) : std::nullopt) {
                QtDialogs().inform(refused->title, refused->message, AlertStyle::warning);
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    std::function<std::optional<SaveRefusal>(const std::filesystem::path &)> refusal_;
};

} // namespace

QStringList panelNameFilters(const std::vector<std::string> &extensions) {
    QStringList filters;
    // Gathers the globs of all types without repeats, in the order found, for the combined filter.
    std::vector<std::string> allGlobs;
    QStringList allLabels;
    const QMimeDatabase mimeDatabase;
    for (const std::string &extension : extensions) {
        for (const CatalogFileType &type : CatalogFileTypes::translationTypes(extension)) {
            const QMimeType known = mimeDatabase.mimeTypeForName(qs(type.mimeType));
            // Falls back to the MIME type's own name when the desktop's database does not know the
            // type or has no comment for it.
            const QString label =
                known.isValid() && !known.comment().isEmpty() ? known.comment() : qs(type.mimeType);
            filters << label + QStringLiteral(" (") + joined(type.globs) + QLatin1Char(')');
            for (const std::string &glob : type.globs)
                if (std::find(allGlobs.begin(), allGlobs.end(), glob) == allGlobs.end())
                    allGlobs.push_back(glob);
        }
        allLabels << QStringLiteral("*.") + qs(extension);
    }
    // Qt preselects the first filter, so the combined one goes in front. For "po" and "pot" its
    // label is "*.po, *.pot", followed by the gathered globs in brackets. A single extension needs
    // no such entry.
    if (extensions.size() > 1)
        filters.prepend(allLabels.join(QStringLiteral(", ")) + QStringLiteral(" (") + joined(allGlobs) +
                        QLatin1Char(')'));
    return filters;
}

// --- File panels -----------------------------------------------------------------------------------

std::vector<std::filesystem::path> QtFilePanels::chooseFilesToOpen(const OpenPanelRequest &request) {
    // A cancelled panel gives an empty list. So can an accepted one, when none of its files could
    // be told apart: those are reported one by one and left out, and the rest are still returned.
    QFileDialog dialog(parentWindow(), qs(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (request.chooseDirectories) {
        // The folder panel takes one folder at a time, also when several are allowed.
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
    }
    // Extensions describe files, so a folder panel gets no filters. The request's folder wins over
    // the remembered one.
    prepare(dialog, request.chooseDirectories ? std::vector<std::string>{} : request.allowedExtensions,
            request.directory.empty() ? lastDirectory_ : nativePath(request.directory));
    addMessage(dialog, request.message);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Stored after acceptance, so a cancelled panel does not move the starting folder.
    lastDirectory_ = dialog.directory().absolutePath();
    std::vector<std::filesystem::path> chosen;
    for (const QString &file : dialog.selectedFiles()) {
        if (const std::optional<std::filesystem::path> path = fromPanel(file))
            chosen.push_back(*path);
        else
            sayIndistinct(file);
    }
    return chosen;
}

std::optional<std::filesystem::path> QtFilePanels::chooseSaveLocation(const SavePanelRequest &request) {
    SavePanel dialog(parentWindow(), qs(request.title), request.refusal);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A folder must not be created from the panel: the read-only model offers no "new folder".
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    prepare(dialog, request.allowedExtensions,
            request.directory.empty() ? lastDirectory_ : nativePath(request.directory));
    // Qt adds this suffix to a name typed without one; the first allowed extension is the
    // preferred one.
    if (!request.allowedExtensions.empty())
        dialog.setDefaultSuffix(qs(request.allowedExtensions.front()));
    // Follows prepare(), which sets the folder that this bare name belongs to.
    if (!request.suggestedFileName.empty())
        dialog.selectFile(qs(request.suggestedFileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    lastDirectory_ = dialog.directory().absolutePath();
    // The folder is read again here and may have changed since the panel's own check, so an
    // accepted panel can still give no path.
    return fromPanel(dialog.selectedFiles().front());
}

// --- Alerts ----------------------------------------------------------------------------------------

std::size_t QtDialogs::ask(const AlertRequest &request) {
    QMessageBox box(parentWindow());
    box.setIcon(iconFor(request.style));
    box.setTextFormat(Qt::PlainText);
    box.setText(qs(request.title));
    // Qt creates the label for this text when it is set, so the call must precede the loop that
    // makes labels plain.
    box.setInformativeText(qs(request.message));
    // File names and error texts are data: no label of the box reads them as markup.
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    // The title stands out from the message as on the other desktops' alerts.
    if (auto *titleLabel = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = titleLabel->font();
        font.setBold(true);
        titleLabel->setFont(font);
    }

    // Escape and closing the box answer the cancel button, or the last one without it.
    const std::size_t escape =
        request.cancelButton.value_or(std::max<std::size_t>(request.buttons.size(), 1) - 1);
    // Kept in the request's order, because the box arranges its buttons by role and platform.
    // Without a cancel button, three buttons give escape = 3 - 1 = 2, and no buttons give 1 - 1 =
    // 0, the OK button added here.
    std::vector<QAbstractButton *> buttons;
    if (request.buttons.empty()) {
        buttons.push_back(box.addButton(QMessageBox::Ok));
    } else {
        for (std::size_t index = 0; index < request.buttons.size(); ++index) {
            // The first match decides, so a button that is both cancel and default gets the reject
            // role; it still becomes the default below. An unset optional equals no index.
            QMessageBox::ButtonRole role = QMessageBox::ActionRole;
            if (index == escape)
                role = QMessageBox::RejectRole;
            else if (index == request.defaultButton)
                role = QMessageBox::AcceptRole;
            else if (index == request.destructiveButton)
                role = QMessageBox::DestructiveRole;
            QPushButton *button = box.addButton(ViewStyle::plainActionText(qs(request.buttons[index])), role);
            // Tested apart from the role, so a destructive button that is also the default keeps
            // its tint.
            if (index == request.destructiveButton) {
                button->setProperty("destructive", true);
                ViewStyle::setTextTint(*button, Color::problem);
            }
            buttons.push_back(button);
        }
    }
    // An index beyond the buttons is skipped here and for the default below, instead of reading
    // past the vector.
    if (escape < buttons.size())
        box.setEscapeButton(buttons[escape]);
    if (request.defaultButton && *request.defaultButton < buttons.size())
        box.setDefaultButton(qobject_cast<QPushButton *>(buttons[*request.defaultButton]));

    box.exec();
    // When no known button was clicked, the search ends at end() and the answer is the escape
    // index.
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return chosen == buttons.end() ? escape : static_cast<std::size_t>(chosen - buttons.begin());
}

// The request has no buttons, so ask() adds a single OK and its answer is dropped.
void QtDialogs::inform(const std::string &title, const std::string &message, AlertStyle style) {
    AlertRequest request;
    request.title = title;
    request.message = message;
    request.style = style;
    ask(request);
}

// --- Clipboard and windows -------------------------------------------------------------------------

void QtClipboard::setText(const std::string &text) {
    // Writes the ordinary clipboard; the mouse selection that X11 keeps beside it stays as it is.
    QApplication::clipboard()->setText(qs(text), QClipboard::Clipboard);
}

// Null while no window of this application is active.
QObject *QtWindowHelpers::keyWindow() {
    return QApplication::activeWindow();
}

// Null and objects that are not dialogs give false, and so does an application-modal dialog.
bool QtWindowHelpers::isSheet(const QObject *window) {
    const auto *dialog = qobject_cast<const QDialog *>(window);
    return dialog && dialog->windowModality() == Qt::WindowModal;
}

// Sends a close event that the window may refuse; the outcome is not reported back. Null and
// objects that are not widgets are ignored.
void QtWindowHelpers::close(QObject *window) {
    if (auto *widget = qobject_cast<QWidget *>(window))
        widget->close();
}

void bringForward(QWidget &window) {
    // A window already on screen keeps the place the user gave it; one that is hidden is centred
    // before it is shown, so it does not jump.
    if (!window.isVisible()) {
        if (QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
            const QRect frame = window.frameGeometry();
            // The available area leaves out desktop panels. With 1920 x 1040 at the origin the
            // centre is (959, 519), so an 800 x 600 frame goes to (559, 219).
            window.move(screen->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
        }
        window.show();
    }
    // Clears just this flag, so a maximized window comes back maximized.
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    // Raising changes the stacking order and activating asks for the keyboard focus; neither does
    // the other's work on all desktops.
    window.raise();
    window.activateWindow();
}

} // namespace VelaUI
