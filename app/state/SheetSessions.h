#pragma once

// What the workspace knows of the runs its document sheets show: the source extraction and the AI
// translation implement these, and the workspace makes them through the makers the application installs
// (WorkspaceModel::makeExtractionSession, WorkspaceModel::makeAISession). The main view tells the sheets
// apart by the session's type and identity.

#include <QObject>

namespace VelaUI {

class PODocument;

// One run over one document; the document counts as busy while its session is published.
class SheetSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual PODocument &document() const = 0;
};

class AISheetSession : public SheetSession {
    Q_OBJECT
public:
    using SheetSession::SheetSession;
    // True while its translation task runs.
    virtual bool isRunning() const = 0;
    // Only while running: cancels the task and finishes as cancelled, keeping what was applied as one
    // undoable change.
    virtual void stopRunning() = 0;
};

} // namespace VelaUI
