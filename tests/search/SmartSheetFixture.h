/*
 * Builds a library fixture for the smart-folder row and sheet tests, and gives helpers that turn
 * stored rows into a list view or one row's data. SetUp saves and replaces the bundle resource
 * path, the default locale and the theme before it seeds tags, authors and two sources and waits
 * for the write. TearDown undoes these in reverse order and only then runs the base teardown. The
 * saved resource path is the only state the two share.
 */
#pragma once

#include "SmartFolderFixture.h"

#include "platform/foundation/Bundle.h"
#include "search/QWSmartFolderView.h"
#include "search/QWSmartRowEditor.h"
#include "theme/QWThemeManager.h"

#include <QLocale>

namespace smarttest {

// A library with tags, authors and two document sources whose paths differ
// only in case, for the rule rows to offer; numbers in the C locale.
class SheetFixture : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Kept so TearDown can restore it, so later tests in the same process see the original
        // path.
        previousResources_ = platform::Bundle::mainBundle().resourcePath();
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(SEARCH_RESOURCE_DIR));
        // QLocale::setDefault affects every QLocale made afterwards, so TearDown sets it back to
        // the system locale.
        QLocale::setDefault(QLocale::c());
        // Reset first so that a theme left by an earlier test cannot carry over into the "light"
        // theme chosen next.
        QWThemeManager::themeManager().resetForTesting();
        QWThemeManager::themeManager().updateThemeByName(QStringLiteral("light"));
        // The names differ in case, and "Gamma 10" and "Gamma 9" differ only in a number, so a
        // plain string compare and a number-aware compare put them in different orders.
        for (const char *name : {"beta", "Alpha", "Gamma 10", "Gamma 9"})
            engine().createTagByContext(QString::fromLatin1(name));
        for (const char *name : {"Bob", "Ann"})
            engine().createAuthorByContext(QString::fromLatin1(name));
        addSource(QStringLiteral("Docs"), QStringLiteral("/x/Docs"));
        addSource(QStringLiteral("docs"), QStringLiteral("/x/docs"));
        // Both sources and all tags are written in this one call, because addSource only inserts
        // into the context.
        engine().writeToDiskAndWait();
    }
    void TearDown() override
    {
        QWThemeManager::themeManager().resetForTesting();
        QLocale::setDefault(QLocale::system());
        platform::Bundle::mainBundle().setResourcePath(previousResources_);
        LibraryFixture::TearDown();
    }

    void addSource(const QString &title, const QString &path)
    {
        // Each call inserts a new folder object even when a title differs from another only in
        // case.
        auto folder = recordCast<DBIndexFolder>(
            engine().context()->insertNewObjectForEntityForName(QStringLiteral("DBIndexFolder")));
        folder->setTitle(title);
        folder->setPath(path);
        folder->setType(QStringLiteral("Folder"));
        folder->setIsTrash(false);
    }

    // A list of the sheet's width holding the stored rows.
    std::unique_ptr<QWSmartFolderView> listOf(const QList<SmartRowData> &rows)
    {
        // 580 by 32 pixels.
        auto view = std::make_unique<QWSmartFolderView>(QRect(0, 0, 580, 32));
        SmartFolderData data;
        data.Operation = true;
        data.SmartData = rows;
        view->setSmartData(data);
        return view;
    }

private:
    QString previousResources_;
};

inline SmartRowData storedRow(const QString &title, const QString &center, const QVariant &right)
{
    // The row's first member comes from smartrules::valueOfTitle, and the title is also stored as
    // its last member.
    return {smartrules::valueOfTitle(title), center, right, title};
}

} // namespace smarttest
