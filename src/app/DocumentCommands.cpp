/*
 * Carries out the main window's commands on the selected documents: opening them, showing their
 * files, Trash and Put Back, flags, ratings, collections, tags, mail, sending to a peer, and the
 * library's folder commands. Most commands read the selection through selectedDocuments, which
 * keeps only records that can be changed. They save through the window's DocumentEdits, either in
 * one save or, for Trash and Put Back, in timed steps. Failures go to alert, which uses showAlert
 * when it is set and a window-modal message box otherwise. Dialog commands owned elsewhere are
 * reached through the window's command hooks, each of which is checked before it is called.
 */
#include "app/DocumentCommands.h"

#include "app/AppDelegate.h"
#include "app/DocumentViewDataSource.h"
#include "app/FilesAndFoldersDialog.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/OpenWith.h"
#include "app/SubSideBarHookup.h"
#include "app/WindowCommandHooks.h"
#include "browser/QWSectionItemView.h"
#include "browser/QWSectionItemViewOverLayerToolBar.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/ChooserColumns.h"
#include "controls/FileManagerReveal.h"
#include "database/DBRecords.h"
#include "database/DocumentEdits.h"
#include "database/LibraryNotices.h"
#include "database/NodeKind.h"
#include "dialogs/TrashFileCheck.h"
#include "import/ImportRequest.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedCount.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Tied.h"
#include "quicklook/ItemFilePath.h"
#include "sharing/TWRequests.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"
#include "support/SendMailClient.h"
#include "support/SupportSettings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>

using platform::format;
using platform::localized;
using platform::tied;

namespace {

bool isChangeable(const DBFileInfo *record)
{
    // A record can be changed only while it is not deleted and still belongs to a managed object
    // context; a null record never can.
    return record && !record->isDeleted() && record->managedObjectContext();
}

QStringList filePaths(const QList<QWItemDataPtr> &items)
{
    QStringList paths;
    for (const QWItemDataPtr &item : items)
        if (const QString path = itemFilePath(item); !path.isEmpty())
            paths.append(path);
    return paths;
}

QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &path : paths)
        out.append(QStringLiteral("\"%1\"").arg(QFileInfo(path).fileName()));
    return out;
}

std::vector<DBFileInfo *> recordsOf(const std::vector<DocumentCommands::Selected> &documents)
{
    std::vector<DBFileInfo *> records;
    for (const auto &document : documents)
        records.push_back(document.record);
    return records;
}

void postRefreshItemCount(const QVariant &object = {})
{
    platform::NotificationCenter::defaultCenter().post(librarynotice::kRefreshItemCountNotification, object);
}

// Why a folder may not be watched; empty when it may.
QString indexFolderRefusal(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists())
        return format(localized(QStringLiteral("The folder \"%@\" cannot be found.")), name);
    if (!info.isDir())
        return format(localized(QStringLiteral("\"%@\" is not a folder.")), name);
    const QString library = QDir::cleanPath(SupportSettings::libraryPath());
    const QString folder = QDir::cleanPath(info.absoluteFilePath());
    // The check runs both ways, folder inside library and library inside folder, on cleaned
    // absolute paths.
    if (platform::paths::isInsideFolder(folder, library) || platform::paths::isInsideFolder(library, folder))
        return format(localized(QStringLiteral("The folder \"%@\" holds the library or lies in it.")), name);
    return {};
}

} // namespace

DocumentCommands::DocumentCommands(MainWindowController &window, QObject *parent)
    : QObject(parent)
    , window_(window)
{
    platform::NotificationCenter::defaultCenter().observe(this,
        QWSectionItemViewOverLayerToolBar::kButtonClickNotification,
        [this](const platform::Notification &note) { onSectionItemViewButtonClick(note.object.toMap()); });
}

DocumentCommands::~DocumentCommands()
{
    // Drops the button-click observation made in the constructor together with the commands.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void DocumentCommands::alert(const QString &message)
{
    if (showAlert) {
        showAlert(message);
        return;
    }
    // Window-modal and opened without blocking; the box deletes itself when it closes.
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::Ok, window_.window());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

QList<QWItemDataPtr> DocumentCommands::selectedItems() const
{
    return window_.documentViewDataSource()->selectedItems();
}

std::vector<DocumentCommands::Selected> DocumentCommands::selectedDocuments() const
{
    std::vector<Selected> documents;
    const DocumentViewDataSource *source = window_.documentViewDataSource();
    // Drops places whose section or item is missing, SafeBox items, and records that cannot be
    // changed; the order of selectedPlaces is kept.
    for (const QWSectionIndexSet &pair : source->selectedPlaces()) {
        // The record alone: what the views draw is not loaded for a change.
        const QWSectionData *section = source->sectionDataWithIndex(pair.sectionIndex());
        const QWItemDataPtr item
            = section ? section->itemDataWithIndex(pair.itemIndex()).value<QWItemDataPtr>() : nullptr;
        if (!item || item->isSafeBoxItem() || !isChangeable(item->data().get()))
            continue;
        documents.push_back({pair, item, item->data().get()});
    }
    return documents;
}

int DocumentCommands::libraryNodeType() const
{
    const QWNode *node = window_.librarySideBar()->dataSource()->selectedNode();
    // 0 stands for no selected library node.
    return node ? node->nodeType() : 0;
}

bool DocumentCommands::apply(const std::vector<Selected> &documents, const DocumentChange &change)
{
    // With no documents nothing is saved, and false tells the caller to leave the view alone.
    if (documents.empty())
        return false;
    const DocumentEditResult result = window_.documentEdits().apply(recordsOf(documents), change);
    // A failed save is told to the user, yet the return still says whether records changed, and
    // callers update the view by that.
    if (!result.saved())
        alert(format(localized(QStringLiteral("The change could not be saved: %@")), result.saveError));
    return result.changed;
}

bool DocumentCommands::allFilesExist(const QStringList &paths)
{
    QStringList missing;
    // A path counts as missing when it cannot be read, not only when it is absent.
    for (const QString &path : paths)
        if (!QFileInfo(path).isReadable())
            missing.append(path);
    if (missing.isEmpty())
        return true;
    // One missing file takes the first sentence and more than one take the second; the quoted
    // names are joined with commas.
    alert(format(platform::localizedCount(missing.size(), QStringLiteral("This file cannot be found or read: %@"),
                     QStringLiteral("These files cannot be found or read: %@")),
        names(missing).join(QStringLiteral(", "))));
    return false;
}

// ---- Opening, revealing -------------------------------------------------

bool DocumentCommands::openDocument(const QWItemDataPtr &item)
{
    // An item without a file path, or whose file cannot be read, ends here with false;
    // allFilesExist has already told the user about an unreadable file.
    const QStringList paths = filePaths({item});
    if (paths.isEmpty() || !allFilesExist(paths))
        return false;
    // Told now when no program takes the file, or later when the one
    // started could not open it.
    const auto tell = tied(this, [this, item] { alert(QWSectionItemView::noteNotOpened(*item)); });
    // With no launcher set, or one that refuses the file at once, the user is told now and the
    // last-opened date stays as it was.
    if (!launchFile || !launchFile(paths.first(), tell)) {
        tell();
        return false;
    }
    // Only a launched file marks its record's last-opened date, and only when the record can be
    // changed.
    if (!item->isSafeBoxItem() && isChangeable(item->data().get()))
        window_.documentEdits().apply({item->data().get()},
            documentchange::Date {documentchange::Date::Which::LastOpened, platform::clock::now()});
    return true;
}

bool DocumentCommands::openFile(const QString &path)
{
    // Searches only the selected items: the first whose path equals the given one is opened, and a
    // path outside the selection gives false.
    for (const QWItemDataPtr &item : selectedItems())
        if (itemFilePath(item) == path)
            return openDocument(item);
    return false;
}

void DocumentCommands::menuOpen()
{
    // Each selected item is opened separately, so each unreadable file or refusing launcher gives
    // its own alert.
    for (const QWItemDataPtr &item : selectedItems())
        openDocument(item);
}

void DocumentCommands::onOpenWithItemClick(const QString &entryPath)
{
    const QStringList paths = filePaths(selectedItems());
    if (paths.isEmpty() || !allFilesExist(paths))
        return;
    QString error;
    // The error text goes to the log; the user sees only a general sentence.
    if (!openWithApplication(entryPath, paths, &error)) {
        LogMessageSimple(QStringLiteral("Open With failed: %1").arg(error));
        alert(localized(QStringLiteral("The program could not be started.")));
        return;
    }
    // One save notes the opening of them all.
    window_.documentEdits().apply(recordsOf(selectedDocuments()),
        documentchange::Date {documentchange::Date::Which::LastOpened, platform::clock::now()});
}

void DocumentCommands::menuRevealInFinder()
{
    const QStringList paths = filePaths(selectedItems());
    reveal(paths);
}

void DocumentCommands::menuShowOriginalFile()
{
    QStringList originals;
    for (const Selected &document : selectedDocuments())
        if (const DBFileInfoMetadata *metadata = document.record->metadata(); metadata && !metadata->from().isEmpty())
            originals.append(metadata->from());
    reveal(originals);
}

// The failure may be told later, when the commands may be gone.
void DocumentCommands::reveal(const QStringList &paths)
{
    if (allFilesExist(paths))
        revealInFileManagerOrTell(paths, [guard = QPointer<DocumentCommands>(this)](const QString &message) {
            if (guard)
                guard->alert(message);
        });
}

// ---- Record changes -----------------------------------------------------

// A step of Trash or Put Back: each step is a save of its own, and a
// command the user waits for holds the window a little longer a step (still
// well under the tenth of a second a pause shows) to take fewer saves.
constexpr std::chrono::milliseconds kCommandStepBudget {30};

// Trash and Put Back change thousands of records at once: in steps, so the
// window keeps answering, and the grid changes once, when all are saved.
void DocumentCommands::applyInSteps(const std::vector<Selected> &documents, const DocumentChange &change,
    std::function<void(const QList<QWItemDataPtr> &changed)> done)
{
    if (documents.empty())
        return;
    DocumentEdits::SteppedDocuments records;
    records.reserve(documents.size());
    QList<QWItemDataPtr> items;
    items.reserve(qsizetype(documents.size()));
    for (const Selected &document : documents) {
        // Records and items are gathered in the same order, so the items match the saved records
        // one for one.
        records.push_back(document.item->data());
        items.append(document.item);
    }
    // The step budget is passed last. The result gives the saved state, whether records changed,
    // and the IDs of records left without their files.
    window_.documentEdits().applyInSteps(std::move(records), change,
        tied(this,
            [this, items = std::move(items), done = std::move(done)](const DocumentEditResult &result) {
                if (!result.saved())
                    alert(format(localized(QStringLiteral("The change could not be saved: %@")), result.saveError));
                const QList<QWItemDataPtr> moved = withoutLeftInTrash(items, result.withoutFile);
                // done runs only when something changed and at least one item remains after those
                // left in the Trash are taken out.
                if (result.changed && !moved.isEmpty())
                    done(moved);
            }),
        kCommandStepBudget);
}

// The items a Put Back left in the Trash, their files gone, stay where they
// are, marked, and the user is told which; the others are returned.
QList<QWItemDataPtr> DocumentCommands::withoutLeftInTrash(
    const QList<QWItemDataPtr> &items, const std::vector<platform::objectstore::ObjectID> &left)
{
    // When nothing was left behind, the items pass through unchanged and no alert is shown.
    if (left.empty())
        return items;
    QList<QWItemDataPtr> moved;
    QStringList leftTitles;
    for (const QWItemDataPtr &item : items) {
        // Each item's record ID is looked up in the list of IDs left behind; matching items are
        // held back and their titles collected for the alert.
        if (std::find(left.begin(), left.end(), item->data()->objectID()) == left.end())
            moved.append(item);
        else
            leftTitles.append(item->data()->title());
    }
    // Repainted so that the items left in the Trash show their mark.
    window_.collectionView()->viewport()->update();
    alert(TrashFileCheck::putBackWords(leftTitles));
    return moved;
}

void DocumentCommands::removeItems(const QList<QWItemDataPtr> &items, std::function<void()> left)
{
    // The removal fades when fadesItems is set; left is handed on to the data source.
    window_.documentViewDataSource()->removeDocuments(items, fadesItems, std::move(left));
}

void DocumentCommands::menuMoveToTrash()
{
    // The SafeBox's files have no Trash: Delete asks to remove them, as the
    // SafeBox's own command does.
    if (QWViewSizeManager::viewSizeManager().itemViewType() == ItemViewType::SafeBoxFiles)
        return menuDeleteSafeBoxFile();
    // Trash is applied in steps; the changed items then leave the view, and a count refresh is
    // posted with "All" as its object.
    applyInSteps(selectedDocuments(), documentchange::Trash {true}, [this](const QList<QWItemDataPtr> &changed) {
        removeItems(changed, [] { postRefreshItemCount(QStringLiteral("All")); });
    });
}

void DocumentCommands::onPutBackClick()
{
    // Unlike Trash, the count refresh here is posted with no object.
    applyInSteps(selectedDocuments(), documentchange::Trash {false}, [this](const QList<QWItemDataPtr> &changed) {
        // Documents put back leave a list of the Trash, and stay in any other.
        if (NodeKind::of(libraryNodeType()).listsTrash)
            removeItems(changed, [] { postRefreshItemCount(); });
        else
            postRefreshItemCount();
    });
}

void DocumentCommands::onFlagItemClick(int flag)
{
    const std::vector<Selected> documents = selectedDocuments();
    // Items and their cells are updated only when the change went through; each cell is redrawn
    // through its place.
    if (!apply(documents, documentchange::Label {flag}))
        return;
    for (const Selected &document : documents) {
        document.item->setLabel(flag);
        window_.collectionView()->updateDisplayWithIndexSet(document.pair);
    }
}

void DocumentCommands::menuCollectionMenuRatingClick(int stars)
{
    const std::vector<Selected> documents = selectedDocuments();
    // As with flags: the stars are set on each item and each cell is redrawn only after a change.
    if (!apply(documents, documentchange::Rating {stars}))
        return;
    for (const Selected &document : documents) {
        document.item->setRate(stars);
        window_.collectionView()->updateDisplayWithIndexSet(document.pair);
    }
}

void DocumentCommands::onMoveToCollectionClick(const platform::objectstore::ObjectID &node)
{
    std::vector<Selected> documents = selectedDocuments();
    // Drops documents already in the target collection so they are not saved again. A document
    // with no node compares as a null ID, so a null target drops those documents.
    std::erase_if(documents, [&](const Selected &document) {
        const DBNode *current = document.record->node();
        return (current ? current->objectID() : platform::objectstore::ObjectID()) == node;
    });
    if (!apply(documents, documentchange::Collection {node}))
        return;
    // A collection's list is read anew, the named road for it: the
    // documents filed outside it leave, those filed in a folder below it
    // stay. Other lists keep every document.
    SubSideBarDataSource *second = window_.subSideBar()->dataSource();
    if (NodeKind::of(libraryNodeType()).opensSecondSideBar() && second->selectedNode())
        second->reloadSelectNode();
    // Item counts are refreshed whatever list is shown.
    postRefreshItemCount();
}

void DocumentCommands::menuAddFolderFromSelection()
{
    const std::vector<Selected> documents = selectedDocuments();
    if (documents.empty())
        return;
    SideBarDataSource *library = window_.librarySideBar()->dataSource();
    // A new folder needs the folder tree, so when the library node does not show it, the
    // collections node is selected first.
    if (!NodeKind::of(libraryNodeType()).showsFolderTree())
        library->selectNode(library->collectionsNode());
    const QWNode *folder = window_.subSideBar()->dataSource()->addFolderFromSelection();
    const std::shared_ptr<DBNode> record = folder ? folder->dbNode() : nullptr;
    // If no folder was made, or the folder has no record, the documents stay where they are.
    if (!record)
        return;
    window_.documentEdits().apply(recordsOf(documents), documentchange::Collection {record->objectID()});
    postRefreshItemCount(QStringLiteral("Collection"));
    if (WindowCommandHooks::hooks().showActionWindow)
        WindowCommandHooks::hooks().showActionWindow(false);
}

QStringList DocumentCommands::commonTags() const
{
    const std::vector<Selected> documents = selectedDocuments();
    if (documents.empty())
        return {};
    QSet<QString> common;
    // The first document's tags seed the set and each later document narrows it, so a tag is
    // listed only if every document has it; Trash tags are never counted. Example: {a, B} and {B,
    // c} give {B}.
    bool first = true;
    for (const Selected &document : documents) {
        QSet<QString> own;
        for (const DBTag *tag : document.record->tags())
            if (!tag->isTrash())
                own.insert(tag->name());
        common = first ? own : common.intersect(own);
        first = false;
    }
    QStringList sorted(common.begin(), common.end());
    // Sorted without regard to case: "b" and "A" come out as "A", "b".
    sorted.sort(Qt::CaseInsensitive);
    return sorted;
}

void DocumentCommands::applyTagEdits(const QStringList &before, const QStringList &after)
{
    const QSet<QString> was(before.begin(), before.end());
    const QSet<QString> now(after.begin(), after.end());
    // Set differences: before {a, b} and after {b, c} remove a and add c. Equal sets, or the same
    // tags in another order, save nothing.
    const QSet<QString> removed = was - now;
    const QSet<QString> added = now - was;
    if (removed.isEmpty() && added.isEmpty())
        return;
    // The grid follows the road's notice of the change.
    apply(selectedDocuments(),
        documentchange::TagDifference {
            QStringList(removed.begin(), removed.end()), QStringList(added.begin(), added.end())});
}

// ---- Mail, sending ------------------------------------------------------

void DocumentCommands::onMailClientClick(const QString &identifier)
{
    const QStringList paths = filePaths(selectedItems());
    if (paths.isEmpty() || !allFilesExist(paths))
        return;
    // The message is a map with Subject, Content and Files, where Files holds the readable paths
    // of the selection.
    const MailMessage message {
        {QStringLiteral("Subject"), localized(QStringLiteral("Documents shared from Paperloft 2"))},
        {QStringLiteral("Content"), localized(QStringLiteral("Sent from Paperloft 2"))},
        {QStringLiteral("Files"), paths},
    };
    sendMail(message, identifier);
}

void DocumentCommands::sendMail(const MailMessage &message, const QString &identifier)
{
    // With an empty identifier SendMailClient::sendMail picks the mail program; otherwise the
    // program with that identifier is asked.
    const bool started = identifier.isEmpty() ? SendMailClient::sendMail(message)
                                              : SendMailClient::sendMailMailID(message, identifier);
    if (!started)
        alert(localized(QStringLiteral("No mail program could be started. Choose one in the desktop's settings.")));
}

void DocumentCommands::onSendFileTo(const QVariantMap &peer)
{
    // The peer map gives the address, the data port and the server name; a missing port reads as
    // 0.
    const sharing::TWServerInfo server(
        peer.value(QStringLiteral("address")).toString(), peer.value(QStringLiteral("dataPort")).toInt());
    QList<sharing::TWUploadFile> files;
    for (const QWItemDataPtr &item : selectedItems()) {
        const QString path = filePaths({item}).value(0);
        const qint64 size = QFileInfo(path).size();
        // A zero size, which is also what an item without a path reads as, is logged and ends the
        // loop: that file and any after it are not sent, while the files before it still are.
        if (size == 0) {
            LogMessageSimple(QStringLiteral("FileSize zero: %1").arg(item->pathForLog()));
            break;
        }
        files.append({path, {{QStringLiteral("Size"), size}, {QStringLiteral("Name"), QFileInfo(path).fileName()}}});
    }
    if (files.isEmpty())
        return;
    // The peer takes one upload at a time from us: the files go in turn, and
    // those that failed are told once all have ended.
    auto failures = std::make_shared<QStringList>();
    const QString peerName = peer.value(QStringLiteral("serverName")).toString();
    const auto alertFailures = tied(this, [this, failures, peerName] {
        alert(format(localized(QStringLiteral("These documents could not be sent to \"%@\": %@")), peerName,
            failures->join(QStringLiteral(", "))));
    });
    sharing::uploadFilesInTurn(
        server, std::move(files),
        [failures](const sharing::TWUploadFile &file, const sharing::MaybeError &error) {
            if (!error)
                return;
            LogMessageSimple(QStringLiteral("Error: %1").arg(error->description));
            failures->append(QStringLiteral("%1 (%2)").arg(QFileInfo(file.path).fileName(), error->description));
        },
        [failures, alertFailures] {
            // The alert goes through the main queue rather than being shown from inside the end
            // callback; nothing is shown when every file went.
            if (!failures->isEmpty())
                platform::dispatch::async(platform::dispatch::mainQueue(), alertFailures);
        });
}

// ---- Hover bar, inspector, removal -------------------------------------

void DocumentCommands::onSectionItemViewButtonClick(const QVariantMap &info)
{
    const QWItemDataPtr item = info.value(QStringLiteral("ItemData")).value<QWItemDataPtr>();
    // A click on an item that is no longer in the view does nothing.
    const std::optional<QWSectionIndexSet> pair = window_.documentViewDataSource()->indexSetWithItemData(item);
    if (!pair)
        return;
    const int button = info.value(QStringLiteral("ButtonIndex")).toInt();
    // Button 0 toggles the right property view, then shows the info; 1 calls the quick look hook
    // when one is set; 2 reveals the files. The item is selected first in every case, so each
    // command acts on it.
    if (button == 0)
        window_.setBRightPropertyViewExpand(!window_.bRightPropertyViewExpand());
    window_.collectionView()->selectItemIndexWithSectionIndexSet(*pair);
    if (button == 0)
        showInfo();
    else if (button == 1 && WindowCommandHooks::hooks().quickLook)
        WindowCommandHooks::hooks().quickLook();
    else if (button == 2)
        menuRevealInFinder();
}

void DocumentCommands::showInfo()
{
    const QList<QWSectionIndexSet> selected = window_.documentViewDataSource()->selectedPlaces();
    // Scrolls the first selected place into view before the info hook gets the selection and the
    // current item view type.
    if (!selected.isEmpty())
        window_.collectionView()->scrollItemWithSectionIndexSet(selected.first());
    if (WindowCommandHooks::hooks().showInfo)
        WindowCommandHooks::hooks().showInfo(selectedItems(), QWViewSizeManager::viewSizeManager().itemViewType());
}

void DocumentCommands::removeItemDataWithIndexSets(const QList<QWSectionIndexSet> &pairs)
{
    // Without a fade: whoever names places has the view as it stands now.
    window_.documentViewDataSource()->removeDocuments(
        window_.documentViewDataSource()->itemsWithSectionIndexSets(pairs), false);
}

// ---- Library commands ---------------------------------------------------

void DocumentCommands::menuAddIndexFolder()
{
    auto *dialog = new QFileDialog(window_.window(), localized(QStringLiteral("Add Index Folder")));
    dialog->setObjectName(QStringLiteral("AddIndexFolderChooser"));
    // The instruction is a sentence the chooser shows under its list, where it
    // is read whole, not a title the window manager cuts.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // When the dialog's layout is a grid, the instruction takes a new full-width row below its
    // rows; otherwise no instruction is shown.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
        auto *instruction = new QLabel(localized(QStringLiteral(
            "Please choose the Folder to manage in Paperloft. Your files will not be copied or moved.")));
        instruction->setObjectName(QStringLiteral("instruction"));
        instruction->setWordWrap(true);
        grid->addWidget(instruction, grid->rowCount(), 0, 1, grid->columnCount());
    }
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, localized(QStringLiteral("Add Index Folder")));
    choosercolumns::fitDetailColumns(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        // The sheet closes before the next one or the side bar's change.
        platform::dispatch::after(std::chrono::milliseconds(300), this, [this, path] { addIndexFolder(path); });
    });
    dialog->open();
}

bool DocumentCommands::addIndexFolder(const QString &path, QString *refusal)
{
    // Refusals are checked in order: the folder's own state, then a folder with the same cleaned
    // path already known to the side bar. The first refusal found is alerted and, when refusal is
    // given, written to it.
    QString reason = indexFolderRefusal(path);
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (reason.isEmpty() && window_.librarySideBar()->dataSource()->indexFolderByPath(folder))
        reason = format(localized(QStringLiteral("The folder \"%@\" already exist.")), QFileInfo(folder).fileName());
    if (!reason.isEmpty()) {
        if (refusal)
            *refusal = reason;
        alert(reason);
        return false;
    }
    // The folder is not added here: a notice for observers of AddIndexFolder carries the path as a
    // file URL, the folder's name as its title, and the type Folder.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("AddIndexFolder"),
        QVariantMap {{QStringLiteral("Path"), QUrl::fromLocalFile(folder)},
            {QStringLiteral("Title"), QFileInfo(folder).fileName()},
            {QStringLiteral("Type"), QStringLiteral("Folder")}});
    return true;
}

void DocumentCommands::menuImportFromLibrary()
{
    auto *dialog = new FilesAndFoldersDialog(
        window_.window(), localized(QStringLiteral("Choose specific files...")), localized(QStringLiteral("Import")));
    dialog->setObjectName(QStringLiteral("importChooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &FilesAndFoldersDialog::pathsChosen, this, [this](const QStringList &paths) {
        // The import request is posted 700 ms after the choice, with the chosen paths.
        platform::dispatch::after(std::chrono::milliseconds(700), this, [paths] {
            ImportRequest request;
            request.paths = paths;
            request.post();
        });
    });
    dialog->open();
}

void DocumentCommands::menuEmptyTrash()
{
    if (const auto &emptyTrash = WindowCommandHooks::hooks().emptyTrash) {
        // Without the hook nothing happens; with it, closing the sheet brings the Trash node back
        // and refreshes the counts.
        emptyTrash(tied(this, [this] { onEmptyTrashClosed(); }));
    }
}

void DocumentCommands::onEmptyTrashClosed()
{
    // A cancelled emptying leaves documents in the Trash: the count decides
    // the badge and the menu item.
    window_.showLibraryNode(window_.librarySideBar()->dataSource()->trashNode());
    postRefreshItemCount(QStringLiteral("All"));
}

void DocumentCommands::menuMergePDF()
{
    // Each of these three commands only passes the selected items on to its hook, and does nothing
    // when the hook is unset.
    if (const auto &merge = WindowCommandHooks::hooks().mergePDFs)
        merge(selectedItems());
}

void DocumentCommands::menuCopySafeBoxClick()
{
    if (const auto &copy = WindowCommandHooks::hooks().copyToSafeBox)
        copy(selectedItems());
}

void DocumentCommands::menuDeleteSafeBoxFile()
{
    if (const auto &remove = WindowCommandHooks::hooks().deleteFromSafeBox)
        remove(selectedItems());
}
