// What the document view asks of the window around it.
#include "app/AppMenuController.h"
#include "app/DocumentViewDataSource.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "browser/QWDataSourceManager.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"

void MainWindowController::initDocumentViewHost()
{
    DocumentViewHost host;
    host.libraryNodeType = [this] {
        const QWNode *node = librarySideBar_ ? librarySideBar_->dataSource()->selectedNode() : nullptr;
        return node ? node->nodeType() : 0;
    };
    host.setBLeftSideBarExpand = [this](bool expand) { setBLeftSideBarExpand(expand); };
    host.regroupWithFilter = [this](const QString &filter) {
        documentSections_.createDataAndFileDataByGroupSortSetting(
            QWDataSourceManager::shareDataSourceManager().filterDataWithTitle(filter));
        documentViewDataSource_->sectionsChanged();
    };
    documentViewDataSource_->setHost(std::move(host));
}
