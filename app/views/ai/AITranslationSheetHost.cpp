/*
 * Keeps the sheet matched to the AI session the workspace holds. The constructor and each change
 * signal run follow(), which drops a sheet showing another session and then opens one for the
 * current session. The sheet's close callback only asks the workspace to clear its session.
 */
#include "app/views/ai/AITranslationSheetHost.h"

#include "app/state/WorkspaceModel.h"
#include "app/state/ai/AITranslationSession.h"
#include "app/views/ai/AITranslationSheet.h"

#include <QWidget>

namespace VelaUI {

AITranslationSheetHost::AITranslationSheetHost(WorkspaceModel &workspace, QWidget *window)
    : QObject(window), workspace_(workspace), window_(window) {
    connect(&workspace_, &WorkspaceModel::aiSessionChanged, this, &AITranslationSheetHost::follow);
    follow();
}

AITranslationSheetHost::~AITranslationSheetHost() {
    delete sheet_.data();
}

void AITranslationSheetHost::follow() {
    const auto session = std::dynamic_pointer_cast<AITranslationSession>(workspace_.aiSession());
    if (sheet_ && (!session || &sheet_->session() != session.get())) {
        // Later, not now: the change may come from inside one of the sheet's own handlers.
        sheet_->hide();
        sheet_->deleteLater();
        // deleteLater leaves the guarded pointer set, so it is cleared here for a new sheet to
        // open in this same call.
        sheet_ = nullptr;
    }
    if (!session || sheet_)
        return;
    sheet_ = new AITranslationSheet(session, [this] { workspace_.clearAISession(); }, window_);
    sheet_->setWindowModality(Qt::WindowModal);
    sheet_->show();
    sheet_->refresh();
}

} // namespace VelaUI
