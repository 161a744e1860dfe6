/*
 * Builds settings pages whose controls stay tied to stored preferences. A bound control passes the
 * user's edits to a setter and has a refresher that copies the stored value back into it. The
 * changed signal of Preferences runs the whole list of refreshers, so a control also follows
 * changes made elsewhere. Refreshers hold plain pointers to their widgets, which belong to the
 * page once they are in a card's layout.
 */
#include "app/shell/SettingsForm.h"

#include "app/shell/EditorTypography.h"
#include "app/shell/SettingsSlider.h"
#include "app/state/Preferences.h"
#include "app/views/ViewStyle.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <functional>

namespace VelaUI {

SettingsPage::SettingsPage(Preferences &preferences, QWidget *parent)
    : QScrollArea(parent), preferences_(preferences) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    sections_ = new QVBoxLayout(content_);
    sections_->setContentsMargins(20, 6, 20, 6);
    sections_->setSpacing(6);
    // The stretch pushes the sections to the top and has to stay the last item, because addSection
    // counts back from it.
    sections_->addStretch(1);
    setWidget(content_);
    connect(&preferences_, &Preferences::changed, this, &SettingsPage::refresh);
}

void SettingsPage::refresh() {
    for (const auto &refresher : refreshers_)
        refresher();
}

// Running the refresher at once gives a new control its stored value without waiting for a change.
// A refresher must not register another one: growing the vector while refresh() walks it would
// invalidate the loop.
void SettingsPage::onRefresh(std::function<void()> refresher) {
    refresher();
    refreshers_.push_back(std::move(refresher));
}

QVBoxLayout *SettingsPage::addSection(const QString &title) {
    const int at = sections_->count() - 1; // before the stretch
    int inserted = 0;
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, content_);
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(ViewStyle::systemFont(13, QFont::DemiBold));
        heading->setContentsMargins(4, 10, 0, 0);
        sections_->insertWidget(at, heading);
        ++inserted;
    } else {
        sections_->insertSpacing(at, 10);
        ++inserted;
    }
    auto *card = new QFrame(content_);
    card->setObjectName(QStringLiteral("settingsCard"));
    // The selector names the card because QLabel is a QFrame too; a bare QFrame rule would also
    // draw the border around the labels inside.
    card->setStyleSheet(QStringLiteral("QFrame#settingsCard { background: palette(base); border: 1px solid "
                                       "palette(midlight); border-radius: 8px; }"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(8);
    // Both branches above insert one item, so the card follows it. On a fresh page count() is 1
    // and at is 0: the heading takes index 0, the card 1, and the stretch moves to 2.
    sections_->insertWidget(at + inserted, card);
    return layout;
}

QCheckBox *SettingsPage::addToggle(QBoxLayout *section, const QString &text, const char *key,
                                   bool (Preferences::*get)() const, void (Preferences::*set)(bool)) {
    auto *box = new QCheckBox(text);
    box->setObjectName(QString::fromLatin1(key));
    section->addWidget(box);
    connect(box, &QCheckBox::toggled, this, std::bind_front(set, &preferences_));
    onRefresh([box, read = std::bind_front(get, &preferences_)] {
        const bool on = read();
        if (box->isChecked() != on) {
            // toggled is also emitted for changes made by code, so without the blocker showing a
            // value would write it back.
            const QSignalBlocker blocker(box);
            box->setChecked(on);
        }
    });
    return box;
}

QLineEdit *SettingsPage::addTextField(QBoxLayout *section, const QString &label, const QString &placeholder,
                                      const char *key, const QString &(Preferences::*get)() const,
                                      void (Preferences::*set)(const QString &)) {
    auto *field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(key));
    ViewStyle::setPlaceholder(*field, placeholder);
    field->setAccessibleName(label);
    addLabelled(section, label, field);
    // textEdited comes from the user only, so showing a stored value writes nothing.
    connect(field, &QLineEdit::textEdited, this, std::bind_front(set, &preferences_));
    onRefresh([field, read = std::bind_front(get, &preferences_)] {
        const QString &value = read();
        // setText moves the cursor to the end. Skipping it when the text already matches lets the
        // user type in the middle of a word while each keystroke is stored and refreshed.
        if (field->text() != value)
            field->setText(value);
    });
    return field;
}

SettingsSlider *SettingsPage::addSlider(QBoxLayout *section, const QString &title, double lower, double upper,
                                        double step, int fractionDigits, bool inSeconds, const char *key,
                                        double (Preferences::*get)() const,
                                        void (Preferences::*set)(double)) {
    auto *slider =
        new SettingsSlider({title, lower, upper, step, fractionDigits, inSeconds},
                           std::bind_front(get, &preferences_), std::bind_front(set, &preferences_));
    slider->setObjectName(QString::fromLatin1(key));
    section->addWidget(slider);
    // No signal is connected here: the slider was given the setter and calls it itself.
    onRefresh([slider] { slider->refresh(); });
    return slider;
}

FontFamilyPicker *SettingsPage::addFamilyPicker(QBoxLayout *section, const QString &title, const char *key,
                                                const QString &(Preferences::*get)() const,
                                                void (Preferences::*set)(const QString &)) {
    auto *picker =
        new FontFamilyPicker(std::bind_front(get, &preferences_), std::bind_front(set, &preferences_));
    picker->setObjectName(QString::fromLatin1(key));
    picker->setAccessibleName(title);
    addLabelled(section, title, picker);
    onRefresh([picker] { picker->refresh(); });
    return picker;
}

void SettingsPage::addLabelled(QBoxLayout *section, const QString &label, QWidget *field) {
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *text = new QLabel(label);
    text->setTextFormat(Qt::PlainText);
    text->setBuddy(field);
    row->addWidget(text);
    row->addWidget(field, 1);
    // Adding the row to a layout installed on the card also gives the parentless label and field
    // their parent.
    section->addLayout(row);
}

QLabel *SettingsPage::makeNote(const QString &text, NoteStyle style, QWidget *parent) {
    // With a null parent the note has no owner until the caller adds it to a layout.
    auto *note = new QLabel(text, parent);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(style == NoteStyle::small ? ViewStyle::systemFont(10.5) : ViewStyle::systemFont(11));
    ViewStyle::setTextTint(*note, Color::secondary);
    return note;
}

QLabel *SettingsPage::addNote(QBoxLayout *section, const QString &text, NoteStyle style) {
    QLabel *note = makeNote(text, style, nullptr);
    section->addWidget(note);
    return note;
}

} // namespace VelaUI
