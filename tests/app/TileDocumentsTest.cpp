/*
 * Checks which documents a board tile gathers and what opening a tile does to the window. A kind
 * tile is expected to match file extensions in any case and to leave out trashed documents. An
 * author tile is expected to keep trashed documents but drop those also marked for deletion, and
 * to ignore the file's kind. Opening the author tile, either by posting its click notice or by
 * calling the board's handler directly, must show those documents and a Back button that hides
 * again when clicked.
 */
#include "WindowPanelsFixture.h"

#include "app/BoardTiles.h"

#include "browserdata/QWViewSizeManager.h"
#include "controls/QWHorizontalStretchButton.h"
#include "documents/TileDocuments.h"
#include "import/QWFileFormatManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

class TileDocumentsTest : public WindowPanelsTest {
protected:
    // pdf and PDF, one trashed, one marked deleted, a text file and a file
    // whose extension merely contains "pdf"; all by one author.
    void seed()
    {
        author = insert<DBAuthor>("DBAuthor");
        author->setName(QStringLiteral("Ada"));
        // Each pair is a title and a path; the title is also the key under which the record is
        // kept, so later lines and the expected lists refer to documents by these titles.
        const QList<std::pair<const char *, const char *>> files {{"lower", "lower.pdf"}, {"upper", "upper.PDF"},
            {"trashed", "trashed.pdf"}, {"gone", "gone.pdf"}, {"notes", "notes.txt"}, {"lookalike", "lookalike.pdfx"}};
        for (const auto &[title, path] : files) {
            auto record = document(QString::fromLatin1(title), QString::fromLatin1(path));
            record->addAuthorsObject(author.get());
            records.insert(QString::fromLatin1(title), record);
        }
        // "trashed" is only in the Trash, while "gone" is also marked for deletion, so the two
        // tests can tell the two states apart.
        records["trashed"]->setIsTrash(true);
        records["gone"]->setIsTrash(true);
        records["gone"]->setIsNeedDelete(true);
        // A failed save stops the test here, before any tile lookup runs against records whose
        // flags were not stored.
        ASSERT_TRUE(context().save());
    }

    static QStringList titlesOf(const QList<QWBrowserItemPtr> &items)
    {
        QStringList titles;
        // Items that are not QWItemData are skipped, so they never show up as titles.
        for (const QWBrowserItemPtr &item : items)
            if (const auto document = std::dynamic_pointer_cast<QWItemData>(item))
                titles.append(document->data()->title());
        // Sorted so the comparisons below do not depend on the order in which a tile returns its
        // documents.
        titles.sort();
        return titles;
    }

    // Kept so the tests can hand the same author to ofAuthor and to the click notice.
    std::shared_ptr<DBAuthor> author;
};

TEST_F(TileDocumentsTest, AKindTileMatchesItsExtensionsWhateverTheirCaseOutsideTheTrash)
{
    seed();
    const int pdf = QWFileFormatManager::fileFormatManager().kindIDByExtenstion(QStringLiteral("pdf"));
    // "upper.PDF" is matched despite its case; "trashed" and "gone" are left out as trashed;
    // "lookalike.pdfx" and "notes.txt" have other extensions.
    EXPECT_EQ(titlesOf(tiledocuments::ofKind(pdf)), (QStringList {"lower", "upper"}));
    // An unknown kind ID gives an empty list, not every document.
    EXPECT_TRUE(tiledocuments::ofKind(-12345).isEmpty());
}

TEST_F(TileDocumentsTest, AnAuthorTileKeepsTrashedDocumentsButNotThoseWhoseFilesAreGone)
{
    seed();
    // Only "gone" is missing: "trashed" stays, and "notes" and "lookalike" stay because an author
    // tile does not look at the kind.
    EXPECT_EQ(
        titlesOf(tiledocuments::ofAuthor(author)), (QStringList {"lookalike", "lower", "notes", "trashed", "upper"}));
}

TEST_F(TileDocumentsTest, OpeningATileShowsItsDocumentsAndBackReturnsToTheTiles)
{
    seed();
    // The Documents node is shown first, so the later switch to the author's documents is a change
    // the checks below can see.
    open();
    showNode(sideBar().documentsNode());
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("SectionAuthorViewClick"), QVariant::fromValue(author));
    EXPECT_EQ(shownTitles(), (QStringList {"lookalike", "lower", "notes", "trashed", "upper"}));
    // The view type reads back as the document view once the tile is opened.
    EXPECT_EQ(QWViewSizeManager::viewSizeManager().itemViewType(), ItemViewType::Documents);
    auto *back = controller->window()->findChild<QWHorizontalStretchButton *>(QStringLiteral("btnBack"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());
    // Clicking Back must hide the button again, which shows that the window has left the tile's
    // documents.
    back->performClick();
    EXPECT_FALSE(back->isVisible());

    // The board's own handler of the tile's notice opens it the same way.
    controller->boardTiles()->onSectionAuthorViewClick(QVariant::fromValue(author));
    // The same titles appear a second time, so a tile can be opened again after Back.
    EXPECT_EQ(shownTitles(), (QStringList {"lookalike", "lower", "notes", "trashed", "upper"}));
    EXPECT_TRUE(back->isVisible());
}

} // namespace
