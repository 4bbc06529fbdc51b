#pragma once

#include "importing/ImportCoordinator.h"

#include <QPointer>

class SideBarDataSource;

// The import road's side-bar questions answered by the library side bar:
// its selection, its Importing node and its fixed Documents and Collections
// rows. The second side bar's answers stay those of a window without it.
class SideBarImportBridge : public ImportSideBars {
public:
    explicit SideBarImportBridge(SideBarDataSource *library);

    importrequest::LibrarySelection librarySelection() const override;
    void showImportingNode(bool show) override;
    void showIndexingNode(bool show) override;
    bool selectLibraryNode(QWNode *node) override;
    void selectDocumentsNode() override;
    void selectCollectionsNode() override;
    QString newSubFolderName() const override;

private:
    QPointer<SideBarDataSource> library_;
};
