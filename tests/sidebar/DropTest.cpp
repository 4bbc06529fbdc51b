/*
 * Tests how the side bar judges and carries out drops. A table of cases tries each kind of dragged
 * content on each target row, varying the selected row, whether the SafeBox is open, and whether
 * the drag comes from this process. Each case checks both the data source's answer and the
 * model's. The other tests check what accepted drops do: the import notification, the SafeBox
 * notices, the move to the SafeBox, and putting documents back from the Trash. The fixture loads
 * the side bar before each test and builds mime data from real files under a Drop folder in the
 * test home. The SafeBox state comes from the disk provider, where an empty path means locked.
 */
#include "SideBarFixture.h"
#include "platform/foundation/PropertyList.h"

#include <QDropEvent>
#include <QMimeData>

namespace {

using namespace sbtest;

// Documents stands for an internal drag. It carries the DragResourceItemsToNode marker and a
// FileInfoURIs list alongside a file URL.
enum class Content { SupportedFile, Folder, UnsupportedFile, RemoteURL, Link, VanishedFile, Documents };
enum class Target { Documents, Recent, SafeBox, Trash, EmptyArea };
enum class Selected { Nothing, Trash, Documents };

// accepted is the answer the side bar is expected to give; the other fields set up the situation.
struct DropCase {
    const char *name;
    Content content;
    Target target;
    Selected selected;
    bool safeBoxOpen;
    bool fromThisProcess;
    bool accepted;
};

class SideBarDropTest : public SideBarFixture {
protected:
    void SetUp() override
    {
        SideBarFixture::SetUp();
        load();
    }

    QString dropFolder() const { return testsupport::homePath() + QStringLiteral("/Drop"); }

    // report.pdf is written for every kind, so Link has a target and Documents carries a real file
    // URL. Only the kinds that set URLs from it use it. Documents starts with an empty binary list
    // of URIs, which a test can replace.
    std::unique_ptr<QMimeData> mimeFor(Content content)
    {
        auto data = std::make_unique<QMimeData>();
        const QString report = write(dropFolder() + QStringLiteral("/report.pdf"));
        auto local = [&](const QString &path) { data->setUrls({QUrl::fromLocalFile(path)}); };
        switch (content) {
        case Content::SupportedFile:
            local(report);
            break;
        case Content::Folder:
            write(dropFolder() + QStringLiteral("/Inner/a.pdf"));
            local(dropFolder() + QStringLiteral("/Inner"));
            break;
        case Content::UnsupportedFile:
            local(write(dropFolder() + QStringLiteral("/song.mp3")));
            break;
        case Content::RemoteURL:
            data->setUrls({QUrl(QStringLiteral("https://example.org/report.pdf"))});
            break;
        case Content::Link:
            // A symbolic link to an existing PDF, which the table expects to be refused.
            QFile::link(report, dropFolder() + QStringLiteral("/link.pdf"));
            local(dropFolder() + QStringLiteral("/link.pdf"));
            break;
        case Content::VanishedFile:
            // gone.pdf is never written, so the URL names no file.
            local(dropFolder() + QStringLiteral("/gone.pdf"));
            break;
        case Content::Documents:
            data->setData(QStringLiteral("DragResourceItemsToNode"), {});
            data->setData(QStringLiteral("FileInfoURIs"),
                platform::plist::write(QVariantList {}, platform::plist::Format::Binary));
            local(report);
            break;
        }
        return data;
    }

    // EmptyArea maps to null, which stands for a drop below every row.
    QWNode *targetNode(Target target) const
    {
        switch (target) {
        case Target::Documents:
            return sideBar->documentsNode();
        case Target::Recent:
            return sideBar->recentNode();
        case Target::SafeBox:
            return sideBar->safeBoxNode();
        case Target::Trash:
            return sideBar->trashNode();
        case Target::EmptyArea:
            return nullptr;
        }
        return nullptr;
    }

    void select(Selected selected)
    {
        if (selected == Selected::Trash)
            sideBar->selectNode(sideBar->trashNode());
        else if (selected == Selected::Documents)
            sideBar->selectNode(sideBar->documentsNode());
    }

    // The event offers both copy and move; accepted answers are expected to pick copy.
    static QDropEvent event(const QMimeData *data, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return QDropEvent(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    }

    // A document of this library, by its URI.
    QString storedDocumentURI()
    {
        // The URI is read after the save block returns, from the object inserted within it.
        ManagedObjectPtr document;
        QWCoreDataAction::saveDataWithBlock([&](ManagedObjectContext &context) {
            document = context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo"));
            recordCast<DBFileInfo>(document)->setTitle(QStringLiteral("Report"));
        });
        return document->objectID().uriRepresentation().toString();
    }
};

class SideBarDropValidation : public SideBarDropTest, public testing::WithParamInterface<DropCase> { };

TEST_P(SideBarDropValidation, AnswersByKindTargetSelectionAndSafeBox)
{
    const DropCase &c = GetParam();
    const bool open = c.safeBoxOpen;
    // An open SafeBox is a provider that returns a disk path; a locked one returns an empty
    // string.
    sideBar->setSafeBoxDiskProvider([open] { return open ? QStringLiteral("/run/safebox") : QString(); });
    select(c.selected);
    const auto data = mimeFor(c.content);
    const QDropEvent drop = event(data.get());
    SideBarDropRequest request = SideBarDropRequest::fromEvent(drop);
    // A synthetic event has no drag source, so fromEvent never marks it as coming from this
    // process; the case sets the flag by hand.
    EXPECT_FALSE(request.fromThisProcess);
    request.fromThisProcess = c.fromThisProcess;
    const SideBarDropAnswer answer = sideBar->validateDrop(request, targetNode(c.target), 2);
    EXPECT_EQ(answer.accepted(), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(answer.operation, Qt::CopyAction);
        EXPECT_EQ(answer.target, targetNode(c.target));
    }
    // Accepted drops of files, folders and other outside content come back with child index -1,
    // whatever index was asked for; document drops are not checked here.
    if (c.accepted && c.content != Content::Documents) {
        EXPECT_EQ(answer.childIndex, -1);
    }
    // The model's own question has no drag source: it never takes internal drags.
    const QModelIndex index = sideBar->model()->indexForNode(targetNode(c.target));
    // The row is -1 and the column 0, the model's form for a drop on the item itself.
    const bool modelAnswer = sideBar->model()->canDropMimeData(data.get(), Qt::CopyAction, -1, 0, index);
    EXPECT_EQ(modelAnswer, c.accepted && c.content != Content::Documents);
}

// Some cases that differ in one field: a file is refused on Recent but taken on the empty area.
// Documents are taken on the open SafeBox only from this process. Documents dropped on Documents
// are taken when the Trash is selected, but not when Documents itself is selected.
INSTANTIATE_TEST_SUITE_P(Drops, SideBarDropValidation,
    testing::Values(
        DropCase {"FileOnDocuments", Content::SupportedFile, Target::Documents, Selected::Nothing, false, false, true},
        DropCase {"FileOnRecent", Content::SupportedFile, Target::Recent, Selected::Nothing, false, false, false},
        DropCase {"FileOnEmptyArea", Content::SupportedFile, Target::EmptyArea, Selected::Nothing, false, false, true},
        DropCase {"FolderOnEmptyArea", Content::Folder, Target::EmptyArea, Selected::Nothing, false, false, true},
        DropCase {
            "UnsupportedFile", Content::UnsupportedFile, Target::Documents, Selected::Nothing, false, false, false},
        DropCase {"RemoteURL", Content::RemoteURL, Target::Documents, Selected::Nothing, false, false, false},
        DropCase {"Link", Content::Link, Target::Documents, Selected::Nothing, false, false, false},
        DropCase {"VanishedFile", Content::VanishedFile, Target::Documents, Selected::Nothing, false, false, false},
        DropCase {"DocumentsOnOpenSafeBox", Content::Documents, Target::SafeBox, Selected::Nothing, true, true, true},
        // Taken only to be told why the SafeBox keeps nothing (below).
        DropCase {
            "DocumentsOnClosedSafeBox", Content::Documents, Target::SafeBox, Selected::Nothing, false, true, true},
        DropCase {
            "DocumentsFromAnotherProcess", Content::Documents, Target::SafeBox, Selected::Nothing, true, false, false},
        DropCase {"DocumentsBackFromTrash", Content::Documents, Target::Documents, Selected::Trash, false, true, true},
        DropCase {
            "DocumentsOntoDocuments", Content::Documents, Target::Documents, Selected::Documents, false, true, false},
        DropCase {"DocumentsOnRecent", Content::Documents, Target::Recent, Selected::Trash, true, true, false},
        // The Trash row takes nothing: documents go there by Move to Trash.
        DropCase {"FileOnTrash", Content::SupportedFile, Target::Trash, Selected::Nothing, false, false, false},
        DropCase {"FolderOnTrash", Content::Folder, Target::Trash, Selected::Nothing, false, false, false},
        DropCase {"DocumentsOnTrash", Content::Documents, Target::Trash, Selected::Documents, false, true, false}),
    [](const testing::TestParamInfo<DropCase> &info) { return std::string(info.param.name); });

// Three drops, of which two post. A plain drop on the empty area gives CMD 0 with no
// LastSelectNode. A Shift drop on Documents, with Recent selected, gives CMD 1 and names Recent.
// The drop on Recent is refused and posts nothing.
TEST_F(SideBarDropTest, FilesDroppedAreHandedToTheImportWithMoveAndSelection)
{
    QList<QVariantMap> posted;
    platform::NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("AddFilesToLibrary"),
        [&](const platform::Notification &note) { posted.append(note.object.toMap()); });
    const auto data = mimeFor(Content::SupportedFile);
    const QString report = dropFolder() + QStringLiteral("/report.pdf");

    EXPECT_TRUE(sideBar->acceptDrop(SideBarDropRequest::fromEvent(event(data.get())), nullptr, -1));
    sideBar->selectNode(sideBar->recentNode());
    EXPECT_TRUE(sideBar->acceptDrop(
        SideBarDropRequest::fromEvent(event(data.get(), Qt::ShiftModifier)), sideBar->documentsNode(), -1));
    EXPECT_FALSE(sideBar->acceptDrop(SideBarDropRequest::fromEvent(event(data.get())), sideBar->recentNode(), -1));

    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].value(QStringLiteral("CMD")).toInt(), 0);
    EXPECT_EQ(posted[0].value(QStringLiteral("Paths")).toStringList(), QStringList({report}));
    EXPECT_FALSE(posted[0].contains(QStringLiteral("LastSelectNode")));
    EXPECT_EQ(posted[1].value(QStringLiteral("CMD")).toInt(), 1);
    // The selected node travels as a std::shared_ptr<void> whose pointer is the node itself.
    EXPECT_EQ(posted[1].value(QStringLiteral("LastSelectNode")).value<std::shared_ptr<void>>().get(),
        static_cast<void *>(sideBar->recentNode()));
}

// Files dropped from the open SafeBox become documents of the library without
// its encryption: the user is told so, in the singular for one file; other
// files import without a word.
TEST_F(SideBarDropTest, FilesCopiedOutOfTheSafeBoxAreSaidToBeUnencrypted)
{
    const auto one = mimeFor(Content::SupportedFile);
    auto two = mimeFor(Content::SupportedFile);
    // two is changed to hold two files, so it needs the plural notice, while one still holds
    // report.pdf alone.
    two->setUrls({QUrl::fromLocalFile(write(dropFolder() + QStringLiteral("/a.pdf"))),
        QUrl::fromLocalFile(write(dropFolder() + QStringLiteral("/b.pdf")))});
    const QString plural = QStringLiteral(
        "The documents were copied out of the SafeBox: their copies in the library are not encrypted.");
    // A SafeBox disk equal to the drop folder makes the dropped files come from inside the open
    // SafeBox. "/run/safebox" is a SafeBox elsewhere, and an empty disk is a locked one; only the
    // first makes a notice.
    const struct {
        const char *name;
        const QMimeData *data;
        QString safeBoxDisk;
        QString notice;
    } cases[]
        = {{"one from the SafeBox", one.get(), dropFolder(),
               QStringLiteral("The document was copied out of the SafeBox: its copy in the library is not encrypted.")},
            {"two from the SafeBox", two.get(), dropFolder(), plural},
            {"from elsewhere", one.get(), QStringLiteral("/run/safebox"), QString()},
            {"SafeBox locked", one.get(), QString(), QString()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString disk = c.safeBoxDisk;
        sideBar->setSafeBoxDiskProvider([disk] { return disk; });
        // A new spy for each case keeps one case's notices from counting in the next.
        QSignalSpy notices(sideBar.get(), &SideBarDataSource::noticeRequested);
        EXPECT_TRUE(sideBar->acceptDrop(SideBarDropRequest::fromEvent(event(c.data)), sideBar->documentsNode(), -1));
        ASSERT_EQ(notices.count(), c.notice.isEmpty() ? 0 : 1);
        if (!c.notice.isEmpty()) {
            EXPECT_EQ(notices.first().first().toString(), c.notice);
        }
    }
}

// Documents dropped on the locked SafeBox stay where they were, and the
// user is told why; the open SafeBox takes them without a word.
TEST_F(SideBarDropTest, DocumentsDroppedOnTheLockedSafeBoxAreRefusedWithAWord)
{
    const auto data = mimeFor(Content::Documents);
    // One request is reused for both cases, so only the SafeBox state differs between them.
    SideBarDropRequest request = SideBarDropRequest::fromEvent(event(data.get()));
    request.fromThisProcess = true;
    const struct {
        const char *name;
        QString safeBoxDisk;
        bool taken;
    } cases[] = {{"locked", QString(), false}, {"open", QStringLiteral("/run/safebox"), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString disk = c.safeBoxDisk;
        sideBar->setSafeBoxDiskProvider([disk] { return disk; });
        QSignalSpy notices(sideBar.get(), &SideBarDataSource::noticeRequested);
        QSignalSpy moved(sideBar.get(), &SideBarDataSource::moveDataToSafeBox);
        // Locked means refused, with no move and one notice; open means taken, with one move and
        // no notice.
        EXPECT_EQ(sideBar->acceptDrop(request, sideBar->safeBoxNode(), -1), c.taken);
        EXPECT_EQ(moved.count(), c.taken ? 1 : 0);
        ASSERT_EQ(notices.count(), c.taken ? 0 : 1);
        if (!c.taken) {
            EXPECT_EQ(notices.first().first().toString(),
                QStringLiteral("The SafeBox is not open. Open it first, then drop the documents on it again."));
        }
    }
}

TEST_F(SideBarDropTest, PutBackHandsOnlyDocumentsOfThisLibrary)
{
    const QString document = storedDocumentURI();
    const QString tag = storedTag(QStringLiteral("red"))->objectID().uriRepresentation().toString();
    // The list holds a document of this library, a tag, a URI from elsewhere and a string that is
    // no URI; only the first should be handed on.
    auto data = mimeFor(Content::Documents);
    data->setData(QStringLiteral("FileInfoURIs"),
        platform::plist::write(QVariantList {document, tag, QStringLiteral("x-coredata://ELSEWHERE/DBFileInfo/p1"),
                                   QStringLiteral("garbage")},
            platform::plist::Format::Binary));
    // With the Trash selected, a drop of documents on Documents puts them back.
    sideBar->selectNode(sideBar->trashNode());
    SideBarDropRequest request = SideBarDropRequest::fromEvent(event(data.get()));
    request.fromThisProcess = true;

    // Nobody to put them back: refused.
    EXPECT_FALSE(sideBar->acceptDrop(request, sideBar->documentsNode(), -1));

    QSignalSpy puckback(sideBar.get(), &SideBarDataSource::puckback);
    // With the spy connected to puckback, the same request is taken, and only the library's
    // document is emitted.
    EXPECT_TRUE(sideBar->acceptDrop(request, sideBar->documentsNode(), -1));
    ASSERT_EQ(puckback.count(), 1);
    EXPECT_EQ(puckback.first().first().toStringList(), QStringList({document}));

    QSignalSpy safeBox(sideBar.get(), &SideBarDataSource::moveDataToSafeBox);
    sideBar->setSafeBoxDiskProvider([] { return QStringLiteral("/run/safebox"); });
    // The move to the open SafeBox is handed the dragged file paths, not the document URIs.
    EXPECT_TRUE(sideBar->acceptDrop(request, sideBar->safeBoxNode(), -1));
    ASSERT_EQ(safeBox.count(), 1);
    EXPECT_EQ(safeBox.first().first().toStringList(), QStringList({dropFolder() + QStringLiteral("/report.pdf")}));
}

} // namespace
