#pragma once

// Shows the AI translation sheet window-modal over the main window while the workspace holds an AI
// session, and closes it when the workspace drops the session. The sheet's own close request goes to the
// workspace, which refuses it while a run is under way.

#include <QObject>
#include <QPointer>

class QWidget;

namespace VelaUI {

class AITranslationSheet;
class WorkspaceModel;

class AITranslationSheetHost : public QObject {
    Q_OBJECT
public:
    // The host lives as long as `window`.
    AITranslationSheetHost(WorkspaceModel &workspace, QWidget *window);
    ~AITranslationSheetHost() override;

    AITranslationSheet *sheet() const { return sheet_; }

private:
    void follow();

    WorkspaceModel &workspace_;
    QPointer<QWidget> window_;
    QPointer<AITranslationSheet> sheet_;
};

} // namespace VelaUI
