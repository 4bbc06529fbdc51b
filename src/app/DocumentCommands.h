#pragma once

#include "browserdata/QWItemData.h"
#include "database/DocumentChange.h"
#include "platform/objectstore/ObjectID.h"
#include "support/QWSectionIndexSet.h"
#include "support/SendMailClient.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <vector>

class DBFileInfo;
class MainWindowController;

// The main window's commands on the documents selected in its document
// view: opening, revealing, mailing and sending their files, and the changes
// of their records (trash, put back, flag, rating, collection, tags), which
// go through the window's document edits. A record change skips SafeBox
// files and records deleted since they were shown. Main thread only.
class DocumentCommands : public QObject {
    Q_OBJECT
public:
    explicit DocumentCommands(MainWindowController &window, QObject *parent = nullptr);
    ~DocumentCommands() override;

    // The selected items, in selection order.
    QList<QWItemDataPtr> selectedItems() const;
    // The selected library documents that can still change, with their places.
    struct Selected {
        QWSectionIndexSet pair;
        QWItemDataPtr item;
        DBFileInfo *record = nullptr;
    };
    std::vector<Selected> selectedDocuments() const;

    // Opens the item's file with its default program and notes the opening
    // in its record; an alert names a file that is gone or that nothing opens.
    bool openDocument(const QWItemDataPtr &item);
    // The item views' double click: the shown item of that file.
    bool openFile(const QString &path);
    void menuOpen();
    void onOpenWithItemClick(const QString &entryPath);
    void menuRevealInFinder();
    void menuShowOriginalFile();

    void menuMoveToTrash();
    void onPutBackClick();
    void onFlagItemClick(int flag);
    void menuCollectionMenuRatingClick(int stars);
    // Files the selection under the collection or folder record.
    void onMoveToCollectionClick(const platform::objectstore::ObjectID &node);
    // A new folder in Collections holding the selection.
    void menuAddFolderFromSelection();
    // The tags every selected document carries, sorted.
    QStringList commonTags() const;
    // The tag editor went from `before` to `after` for the selection.
    void applyTagEdits(const QStringList &before, const QStringList &after);

    void onMailClientClick(const QString &identifier);
    // Hands `message` to the mail program `identifier`, or to the one the
    // preferences chose when empty; an alert says so when none could start.
    void sendMail(const MailMessage &message, const QString &identifier = QString());
    // Uploads the selection's files to the peer {"serverName", "address", "dataPort"}.
    void onSendFileTo(const QVariantMap &peer);

    // The hover bar's buttons: 0 information, 1 Quick Look, 2 reveal.
    void onSectionItemViewButtonClick(const QVariantMap &info);
    // The inspector opened on the selection.
    void showInfo();
    // Takes the items at the pairs out of the shown list at once, by the
    // road of removeItems: for documents that left while the grid showed
    // them where they are (put back by a drop on the side bar).
    void removeItemDataWithIndexSets(const QList<QWSectionIndexSet> &pairs);
    // The road every command takes when documents leave the shown list,
    // wherever the grid shows them by then: they fade (see fadesItems) and
    // go, `left` runs, and the view is drawn anew with the documents still
    // selected that stay (DocumentViewDataSource::removeDocuments).
    void removeItems(const QList<QWItemDataPtr> &items, std::function<void()> left = {});

    // Asks for a folder to watch, then adds it unless refused.
    void menuAddIndexFolder();
    // Adds a watched folder; false with the reason shown to the user when it
    // is gone, a file, the library folder or inside it, or watched already.
    bool addIndexFolder(const QString &path, QString *refusal = nullptr);
    void menuImportFromLibrary();
    void menuEmptyTrash();
    // What follows the empty-trash sheet, whatever came of it.
    void onEmptyTrashClosed();

    // The selection handed to the window's merge sheet, to the open
    // SafeBox, or out of the SafeBox; nothing while no window answers.
    void menuMergePDF();
    void menuCopySafeBoxClick();
    void menuDeleteSafeBoxFile();

    // Starts the default program for a file; false when none opens it. A
    // program started that could not open it is told later through `failed`.
    std::function<bool(const QString &path, const std::function<void()> &failed)> launchFile;
    // Whether items leave the view by fading out; without, they go at once
    // (benchmarks measure the work alone).
    bool fadesItems = true;
    // The alert the commands show; replaced by tests.
    std::function<void(const QString &message)> showAlert;

    // Tells the user over the window, through showAlert when it is set.
    void alert(const QString &message);

private:
    // Reveal and Show Original: the files shown, or the user told why not.
    void reveal(const QStringList &paths);
    bool apply(const std::vector<Selected> &documents, const DocumentChange &change);
    // `done` gets the changed documents' items once all are saved; it is not
    // called when none changed.
    void applyInSteps(const std::vector<Selected> &documents, const DocumentChange &change,
        std::function<void(const QList<QWItemDataPtr> &changed)> done);
    QList<QWItemDataPtr> withoutLeftInTrash(
        const QList<QWItemDataPtr> &items, const std::vector<platform::objectstore::ObjectID> &left);
    int libraryNodeType() const;
    // Files not there, named in one alert; true when all are there.
    bool allFilesExist(const QStringList &paths);

    MainWindowController &window_;
};
