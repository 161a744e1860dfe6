#pragma once

// The About window: icon, name, version with build, a short description, the author line, the newest
// release notes as a card, and the copyright. One window for the whole run, hidden and shown again; Escape
// closes it.

#include "app/shell/ReleaseNotes.h"

#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>

namespace VelaUI {

class AboutWindowController : public QWidget {
    Q_OBJECT

public:
    static constexpr int windowWidth = 560;

    // Without notes, reads the change log of `language` from `dataDirectory`.
    AboutWindowController(std::string language, std::optional<ReleaseNotes> notes,
                          const std::filesystem::path &dataDirectory);

    // Makes the shared window on first use (in the site language, notes from the installed data), centres
    // it when hidden and brings it forward.
    static void show();
    // The shared window, null before the first show.
    static AboutWindowController *shared();

    const std::optional<ReleaseNotes> &notes() const { return notes_; }
    // Shows the window (centred when it was hidden) and brings it forward.
    void present();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::optional<ReleaseNotes> notes_;
};

} // namespace VelaUI
