#pragma once

// Process-wide announcements between parts that do not hold each other: a text field asks the main view
// to focus the search, dropped files reach the workspace, the AI settings tell the workspace to look again.

#include <QObject>

#include <filesystem>
#include <vector>

namespace VelaUI {

class Notifications : public QObject {
    Q_OBJECT

public:
    // The process's object. Tests may make their own and hand it to what they test.
    static Notifications &shared();

    explicit Notifications(QObject *parent = nullptr);

    // Each emits its signal at once, on the calling (main) thread.
    void postFocusPOSearch();
    void postOpenDroppedFiles(const std::vector<std::filesystem::path> &paths);
    void postAIConfigurationChanged();

Q_SIGNALS:
    void focusPOSearch();                                                   // "Quillmarch.focusSearch"
    void openDroppedFiles(const std::vector<std::filesystem::path> &paths); // "Quillmarch.openDroppedFiles"
    void aiConfigurationChanged(); // "Quillmarch.aiConfigurationChanged"
};

} // namespace VelaUI
