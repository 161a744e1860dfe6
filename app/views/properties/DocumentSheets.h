#pragma once

// Presents the catalog-properties and source-extraction sheets over a window while the workspace holds a
// properties document or an extraction session, and writes their closing back to the workspace. After
// "Застосувати й сканувати" the extraction starts for the sheet's own document, when it is still open and
// now names a scan path, even if another document was selected while the sheet was up.

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace VelaUI {

class FilePanels;
class PODocument;
class SourceExtractionSheet;
class TranslationPropertiesSheet;
class WorkspaceModel;

class DocumentSheets : public QObject {
    Q_OBJECT
public:
    // The sheets open window-modal over `window`; the presenter lives as long as the window.
    DocumentSheets(WorkspaceModel &workspace, FilePanels &panels, QWidget *window);
    ~DocumentSheets() override;

    TranslationPropertiesSheet *propertiesSheet() const { return properties_; }
    SourceExtractionSheet *extractionSheet() const { return extraction_; }

private:
    void scheduleFollow();
    void follow();
    void propertiesClosed(const std::shared_ptr<PODocument> &document);

    WorkspaceModel &workspace_;
    FilePanels &panels_;
    QPointer<QWidget> window_;
    QPointer<TranslationPropertiesSheet> properties_;
    QPointer<SourceExtractionSheet> extraction_;
    bool followPending_ = false;
};

} // namespace VelaUI
