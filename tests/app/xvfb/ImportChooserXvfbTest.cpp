/*
 * Drives a FilesAndFoldersDialog with real key and pointer events. A folder path typed into its
 * name field and confirmed with Return must open that folder without emitting pathsChosen. Only a
 * later select-all and Return in the file view emits the paths, here the folder's two PDFs. The
 * spy on pathsChosen is the one record of what the chooser took.
 */
#include "app/FilesAndFoldersDialog.h"
#include "testsupport/TempHome.h"
#include "testsupport/XInput.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// The Import chooser under a window manager, driven by real keys: a folder
// typed into its name field is opened, and what is chosen in it afterwards
// is what is taken.
TEST(ImportChooserUnderWindowManager, ATypedFolderIsOpenedAndOnlyWhatIsChosenInItIsTaken)
{
    const QString docs = testsupport::homePath() + QStringLiteral("/docs");
    // Two files in docs, so a row count of 2 in the list below shows the folder was opened and
    // read.
    for (const char *name : {"a.pdf", "b.pdf"})
        testsupport::writeFile(QStringLiteral("docs/") + QLatin1String(name), "%PDF");
    FilesAndFoldersDialog chooser(nullptr, QStringLiteral("Import"), QStringLiteral("Import"));
    chooser.setDirectory(testsupport::homePath());
    QSignalSpy chosen(&chooser, &FilesAndFoldersDialog::pathsChosen);
    chooser.show();
    // Waits until the chooser has settled on screen, so the keys sent next reach it.
    ASSERT_TRUE(xinput::settled(&chooser));
    auto *name = chooser.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *list = chooser.findChild<QListView *>(QStringLiteral("listView"));
    ASSERT_TRUE(name && list);
    name->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([name] { return name->hasFocus(); }, 5000));
    // The absolute path of docs is typed. Return must then move the chooser into that folder
    // rather than choose it.
    ASSERT_TRUE(xinput::type(docs));
    ASSERT_TRUE(xinput::key(QStringLiteral("Return")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser.directory().absolutePath() == docs; }, 5000))
        << chooser.directory().absolutePath().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 2; }, 5000));
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_TRUE(chosen.isEmpty()) << "the typed folder was taken";
    // A visible completion popup would lie over the list the click below aims at.
    EXPECT_FALSE(name->completer() && name->completer()->popup()->isVisible())
        << "the name field's completions cover the chooser";
    // The chooser shows its files in the list or in the detail list, which
    // share one selection.
    auto *details = chooser.findChild<QTreeView *>(QStringLiteral("treeView"));
    // The click has to land on whichever of the two views is on screen; the list is used when the
    // detail tree is missing or hidden.
    QAbstractItemView *shown = details && details->isVisible() ? static_cast<QAbstractItemView *>(details) : list;
    const QModelIndex first = shown->model()->index(0, 0, shown->rootIndex());
    ASSERT_TRUE(xinput::click(shown->viewport()->mapToGlobal(shown->visualRect(first).center())));
    ASSERT_TRUE(QTest::qWaitFor([shown] { return shown->hasFocus(); }, 5000)) << "the click went elsewhere";
    // ctrl+a selects both files in the focused view, and Return then takes that selection.
    ASSERT_TRUE(xinput::key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(xinput::key(QStringLiteral("Return")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen.isEmpty(); }, 5000));
    // The signal's first argument holds the chosen paths. Sorting makes the comparison independent
    // of selection order.
    QStringList paths = chosen.first().first().toStringList();
    paths.sort();
    EXPECT_EQ(paths, QStringList({docs + QStringLiteral("/a.pdf"), docs + QStringLiteral("/b.pdf")}));
}

} // namespace
