#pragma once

#include "../database/DatabaseFixture.h"

#include "browserdata/QWItemData.h"
#include "browserdata/QWViewSizeManager.h"
#include "database/DBRecords.h"
#include "import/QWLibraryFileManager.h"

#include <QImage>

// A temporary library with a real store, and documents in it whose files
// and thumbnails are real images.
class ItemLibraryTest : public dbtest::LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The library's files are kept under this test's library folder.
        QWLibraryFileManager::resetForTesting();
        open();
        QDir().mkpath(libraryFolder + QStringLiteral("/Documents"));
        QDir().mkpath(libraryFolder + QStringLiteral("/Thumbnail"));
    }

    void TearDown() override
    {
        LibraryTest::TearDown();
        QWLibraryFileManager::resetForTesting();
    }

    std::shared_ptr<DBFileInfo> document(const QString &name)
    {
        auto file = recordCast<DBFileInfo>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        auto metadata = recordCast<DBFileInfoMetadata>(
            mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata")));
        file->setMetadata(metadata.get());
        file->setTitle(name);
        file->setPath(QStringLiteral("/Documents/%1.png").arg(name));
        file->setPathExtension(QStringLiteral("png"));
        file->setThumbPath(QStringLiteral("/Thumbnail/%1").arg(name));
        return file;
    }

    // A document whose file is an image of `size`, opaque or not.
    QWItemDataPtr imageItem(const QString &name, QSize size = {400, 200}, bool transparent = false)
    {
        auto record = std::make_shared<QWItemData>(document(name));
        record->loadDataContent();
        QImage image(size, QImage::Format_ARGB32);
        image.fill(transparent ? QColor(10, 200, 30, 100) : QColor(10, 200, 30));
        EXPECT_TRUE(image.save(record->filePath(), "PNG"));
        return record;
    }

    // Fresh view settings: icon mode with title, rating and tags shown.
    static void showEveryIconPart()
    {
        QWViewSizeManager::resetForTesting();
        QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
        sizes.setDisplayMode(QWViewSizeManager::kDisplayModeIcon);
        sizes.setIsShowTitle(true);
        sizes.setIsShowRating(true);
        sizes.setIsShowTags(true);
    }

    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};
