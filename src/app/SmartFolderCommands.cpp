/*
 * Installs the lister NodeDocuments calls for a smart folder, removing it on destruction, sets the
 * New Smart Folder hook, and listens for the second side bar's edit requests. A folder whose
 * listing does not search content lists its documents at once as browser items; one that does
 * lists nothing itself and returns a deferred call into the shared ContentSearch. New and edit
 * both open a sheet and act only when it ends with code 1.
 */
#include "app/SmartFolderCommands.h"

#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/SubSideBarHookup.h"
#include "app/WindowCommandHooks.h"
#include "browserdata/QWBrowserItem.h"
#include "database/NodeKind.h"
#include "documents/NodeDocuments.h"
#include "platform/foundation/Tied.h"
#include "search/QWSmartFolderWindowController.h"
#include "search/SmartFolderListing.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"

namespace {

NodeDocuments::SmartFolderDocuments documentsOfSmartFolder(const std::shared_ptr<DBNode> &smartFolder)
{
    SmartFolderListing listing = smartFolderListing(smartFolder.get(), SmartCalendar::current());
    if (!listing.searchesContent) {
        QList<QWBrowserItemPtr> items;
        items.reserve(qsizetype(listing.documents.size()));
        for (const auto &document : listing.documents)
            items.append(itemForRecord(document.get()));
        // No search call goes with documents that are already known.
        return {items, {}};
    }
    // The call looks the hook up only when run, so a search set after listing is still used; while
    // it is empty, nothing happens.
    return {{}, [smartFolder, query = listing.contentQuery, predicate = listing.predicate] {
                if (const auto &search = SmartFolderCommands::doSearchBySmartFolderNode())
                    search(smartFolder, query, predicate);
            }};
}

} // namespace

SmartFolderCommands::ContentSearch &SmartFolderCommands::doSearchBySmartFolderNode()
{
    // A function-local static, so one search is shared by every instance and created on first use.
    static ContentSearch search;
    return search;
}

SmartFolderCommands::SmartFolderCommands(MainWindowController *window)
    : QObject(window)
    , window_(window)
{
    NodeDocuments::setSmartFolderLister(documentsOfSmartFolder);
    WindowCommandHooks::hooks().newSmartFolder.set(this, [this] { menuAddSmartFolder(); });
    connect(window_->subSideBar()->dataSource(), &SubSideBarDataSource::editSmartFolderRequested, this,
        &SmartFolderCommands::editSmartFolder);
}

SmartFolderCommands::~SmartFolderCommands()
{
    NodeDocuments::setSmartFolderLister(nullptr);
}

void SmartFolderCommands::menuAddSmartFolder()
{
    auto *sheet = new QWSmartFolderWindowController;
    sheet->beginSheedWithWindow(
        window_->window(), platform::tied(this, [this](int code, const QByteArray &archive, const QString &name) {
            if (code != 1)
                return;
            SideBarDataSource *library = window_->librarySideBar()->dataSource();
            const QWNode *selected = library->selectedNode();
            // If the library selection does not show the folder tree, Collections is selected
            // first, then the folder is added through the second side bar.
            if (!selected || !NodeKind::of(selected->nodeType()).showsFolderTree())
                library->selectNode(library->collectionsNode());
            window_->subSideBar()->dataSource()->newSmartFolder(name, archive);
        }));
    // A null array, unlike the empty non-null one passed when editing, is what starts the sheet as
    // a new folder.
    sheet->setSmartData(QByteArray());
}

void SmartFolderCommands::editSmartFolder(const QString &uri)
{
    SubSideBarDataSource *source = window_->subSideBar()->dataSource();
    // The node is looked up by record URI from the root; no node, or one that is not a smart
    // folder, opens no sheet.
    QWNode *node = source->foundNodeByURI(source->rootNode(), uri);
    const auto record = node ? std::dynamic_pointer_cast<DBSmartFolder>(node->dbNode()) : nullptr;
    if (!record)
        return;
    auto *sheet = new QWSmartFolderWindowController;
    sheet->beginSheedWithWindow(
        window_->window(), platform::tied(this, [this, uri](int code, const QByteArray &archive, const QString &name) {
            if (code != 1)
                return;
            SubSideBarDataSource *source = window_->subSideBar()->dataSource();
            // The folder may have gone while the sheet was open.
            if (QWNode *edited = source->foundNodeByURI(source->rootNode(), uri))
                source->updateSmartFolder(edited, name, archive);
        }));
    // An empty archive is one that cannot be read, not a new folder.
    const QByteArray rules = record->data();
    sheet->setSmartData(rules.isNull() ? QByteArray("") : rules);
    sheet->setTitle(node->title());
}
