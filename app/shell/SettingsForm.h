#pragma once

// The pieces every settings tab is made of: a scrolling page of titled sections on cards, and controls bound
// to one preference each. A bound control writes its preference at once when the user changes it, and shows
// the stored value again whenever the preferences change (a reset included); showing a value never writes.

#include "app/state/platform/PlatformServices.h"

#include <QScrollArea>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace VelaUI {

class Notifications;
class Preferences;
class Scheduler;
class SettingsSlider;
class FontFamilyPicker;

// What the tabs work with.
struct SettingsContext {
    Preferences &preferences;
    PlatformServices services;
    Notifications &notifications;
    // Work the tabs do off the main thread (asking the key store).
    Scheduler &scheduler;
    // The interface-language override in force when the program started.
    std::optional<std::string> languageAtLaunch;
    // Asks for a folder; none when the user cancels. Empty: the desktop's folder dialog.
    std::function<std::optional<std::filesystem::path>(const std::string &acceptLabel)> chooseDirectory;
};

class SettingsPage : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsPage(Preferences &preferences, QWidget *parent = nullptr);

    // Shows the stored values again.
    void refresh();

protected:
    // A titled section (no title: untitled) and its card's layout.
    QVBoxLayout *addSection(const QString &title);
    // Hangs a refresher on the page.
    void onRefresh(std::function<void()> refresher);

    QCheckBox *addToggle(QBoxLayout *section, const QString &text, const char *key,
                         bool (Preferences::*get)() const, void (Preferences::*set)(bool));
    // A labelled text field committing every keystroke.
    QLineEdit *addTextField(QBoxLayout *section, const QString &label, const QString &placeholder,
                            const char *key, const QString &(Preferences::*get)() const,
                            void (Preferences::*set)(const QString &));
    SettingsSlider *addSlider(QBoxLayout *section, const QString &title, double lower, double upper,
                              double step, int fractionDigits, bool inSeconds, const char *key,
                              double (Preferences::*get)() const, void (Preferences::*set)(double));
    FontFamilyPicker *addFamilyPicker(QBoxLayout *section, const QString &title, const char *key,
                                      const QString &(Preferences::*get)() const,
                                      void (Preferences::*set)(const QString &));
    // A row with a label on the left and `field` on the right.
    void addLabelled(QBoxLayout *section, const QString &label, QWidget *field);

    enum class NoteStyle { caption, small };
    QLabel *addNote(QBoxLayout *section, const QString &text, NoteStyle style = NoteStyle::small);
    static QLabel *makeNote(const QString &text, NoteStyle style, QWidget *parent);

    Preferences &preferences_;

private:
    QWidget *content_;
    QVBoxLayout *sections_;
    std::vector<std::function<void()>> refreshers_;
};

} // namespace VelaUI
