#pragma once

// The settings window's tabs. Each is a page of sections bound to the shared preferences.

#include "app/shell/SettingsForm.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace VelaUI {

class GeneralSettingsTab : public SettingsPage {
    Q_OBJECT

public:
    struct Language {
        std::string code;
        QString name; // in its own language, first letter upper-cased
    };

    // `language` is the selection to start with: the stored override, empty for the system's choice.
    GeneralSettingsTab(const SettingsContext &context, std::string language, QWidget *parent = nullptr);

    // The languages that have a table, each named in its own language, sorted by name in the interface
    // language.
    static std::vector<Language> languages(const std::vector<std::string> &codes);

    const std::string &language() const { return language_; }
    // What the user does: picks a language ("" = as the system).
    void chooseLanguage(const std::string &code);
    // Whether the row offering the restart shows (the choice differs from the language at launch).
    bool offersRestart() const;

private:
    void updateLanguageNote();

    SettingsContext context_;
    std::string language_;
    QComboBox *languagePicker_ = nullptr;
    QWidget *restartRow_ = nullptr;
    QLabel *systemNote_ = nullptr;
};

class SavingSettingsTab : public SettingsPage {
    Q_OBJECT

public:
    explicit SavingSettingsTab(const SettingsContext &context, QWidget *parent = nullptr);
    // Asks for a folder and stores it; a cancel changes nothing.
    void chooseDirectory();

private:
    SettingsContext context_;
};

class EditorSettingsTab : public SettingsPage {
    Q_OBJECT

public:
    explicit EditorSettingsTab(const SettingsContext &context, QWidget *parent = nullptr);

    QLabel *editorPreview() const { return editorPreview_; }
    QLabel *listPreview() const { return listPreview_; }

private:
    QLabel *editorPreview_ = nullptr;
    QLabel *listPreview_ = nullptr;
};

class FormattingSettingsTab : public SettingsPage {
    Q_OBJECT

public:
    explicit FormattingSettingsTab(const SettingsContext &context, QWidget *parent = nullptr);

    static constexpr int minimumWidth = 40;
    static constexpr int maximumWidth = 240;
};

class AboutSettingsTab : public SettingsPage {
    Q_OBJECT

public:
    explicit AboutSettingsTab(const SettingsContext &context, QWidget *parent = nullptr);
    // What the reset button does: asks, and resets every preference when the user agrees.
    void confirmReset();

private:
    SettingsContext context_;
};

// The AI tab (the AI settings widget over the application's key store).
QWidget *makeAISettingsTab(const SettingsContext &context, QWidget *parent = nullptr);

} // namespace VelaUI
