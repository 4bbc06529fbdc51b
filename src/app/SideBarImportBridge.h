#pragma once

#include "importing/ImportCoordinator.h"

#include <QPointer>

class SideBarDataSource;
class SubSideBarDataSource;

// The import road's side-bar questions answered by the side bars: the
// library side bar's selection, its Importing node and its fixed Documents
// and Collections rows; the second side bar's selection, new folder names
// and the folders an import stored. Side-bar nodes leave here as the road's
// opaque handles and come back as nodes.
class SideBarImportBridge : public ImportSideBars {
public:
    explicit SideBarImportBridge(SideBarDataSource *library, SubSideBarDataSource *second = nullptr);

    importrequest::LibrarySelection librarySelection() const override;
    void showImportingNode(bool show) override;
    void showIndexingNode(bool show) override;
    bool selectLibraryNode(const std::shared_ptr<void> &handle) override;
    void selectDocumentsNode() override;
    void selectCollectionsNode() override;
    QString newSubFolderName() const override;
    importrequest::SubSelection subSideBarSelection() const override;
    void newFolderFromFileSystemItem(const QVariant &item, const QVariant &parent) override;
    void newFolderFromDBNode(const QVariant &node, const QVariant &parent) override;

private:
    QPointer<SideBarDataSource> library_;
    QPointer<SubSideBarDataSource> second_;
};
