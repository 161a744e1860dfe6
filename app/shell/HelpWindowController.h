#pragma once

// The Help window: how the editor works and its keyboard shortcuts in the desktop's notation. Its size and
// place are remembered between runs. onClose runs once, on the next turn of the event loop after it closed.

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace VelaUI {

class HelpWindowController : public QWidget {
    Q_OBJECT

public:
    struct Shortcut {
        QString keys;
        QString title;
    };
    struct Section {
        QString title;
        int id = 0;
        std::vector<Shortcut> items;
    };

    static constexpr QSize defaultWindowSize{560, 640};
    static constexpr QSize minimumWindowSize{460, 420};
    // The settings key of the remembered frame.
    static constexpr const char *frameKey = "QuillmarchHelp";

    explicit HelpWindowController(std::function<void()> onClose, QWidget *parent = nullptr);
    ~HelpWindowController() override;

    // The three sections, titles in the interface language at the time of the call.
    static std::vector<Section> sections();
    // Whether the window took its size and place from an earlier run.
    bool hasRememberedFrame() const { return rememberedFrame_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void rememberFrame();

    std::function<void()> onClose_;
    bool rememberedFrame_ = false;
};

} // namespace VelaUI
