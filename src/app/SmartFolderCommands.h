#pragma once

#include "database/DBRecords.h"
#include "platform/objectstore/Predicate.h"
#include "search/SmartFolderData.h"

#include <QObject>

#include <functional>
#include <memory>

class MainWindowController;

// The main window's smart folders: New Smart Folder and the second side
// bar's "Edit Smart Folder" open the sheet and store what it gives back,
// and a selected smart folder lists the documents its rules select in
// either side bar.
class SmartFolderCommands : public QObject {
    Q_OBJECT
public:
    // The search that lists a smart folder whose rules ask for document
    // content: the node, the content query and the query of its other rules.
    using ContentSearch = std::function<void(const std::shared_ptr<DBNode> &smartFolder,
        const SmartFolderContentQuery &query, const platform::objectstore::PredicatePtr &predicate)>;
    // The search field's module fills it; until then such folders list nothing.
    static ContentSearch &doSearchBySmartFolderNode();

    explicit SmartFolderCommands(MainWindowController *window);
    ~SmartFolderCommands() override;

    // Opens the sheet for a new smart folder, which goes under Collections.
    void menuAddSmartFolder();
    // Opens the sheet on the smart folder of that record URI.
    void editSmartFolder(const QString &uri);

private:
    MainWindowController *window_;
};
