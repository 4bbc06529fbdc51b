#pragma once

#include "database/DBRecords.h"
#include "database/DatabaseFixture.h"
#include "dialogs/LibraryExport.h"

#include <QDirIterator>
#include <QFile>
#include <QStringList>

namespace exporttest {

using namespace platform::objectstore;

// A library whose tree the tests build node by node, each document with a
// file of its own in the library folder, and the export of it read back
// from disk as a sorted list of folders ("name/") and files ("name=content").
class ExportLibraryTest : public dbtest::LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        open();
        target = testsupport::homePath() + QStringLiteral("/Chosen");
        QDir().mkpath(target);
    }

public:
    std::shared_ptr<DBNode> node(
        const QString &title, int type = DBNode::Folder, DBNode *parent = nullptr, bool trash = false)
    {
        const QString entity = type == DBNode::SmartFolder ? QStringLiteral("DBSmartFolder") : QStringLiteral("DBNode");
        auto record = recordCast<DBNode>(mainContext().insertNewObjectForEntityForName(entity));
        record->setTitle(title);
        record->setType(type);
        record->setSortID(++sortID_);
        record->setIsTrash(trash);
        if (parent)
            record->setParent(parent);
        return record;
    }

    // A document of `node` whose file holds `content`; null content makes
    // a record whose file is missing.
    std::shared_ptr<DBFileInfo> document(
        DBNode *owner, const QString &title, const QString &extension, const QByteArray &content, bool trash = false)
    {
        auto file = recordCast<DBFileInfo>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        const QString relative = QStringLiteral("/Files/%1").arg(++fileNumber_);
        file->setTitle(title);
        file->setPathExtension(extension);
        file->setPath(relative);
        file->setIsTrash(trash);
        file->setNode(owner);
        if (!content.isNull()) {
            QDir().mkpath(libraryFolder + QStringLiteral("/Files"));
            QFile out(libraryFolder + relative);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        return file;
    }

    QString fileOf(const std::shared_ptr<DBFileInfo> &file) const { return libraryFolder + file->path(); }

    // Exports into `target`, the progress seen by `progress`.
    ExportOutcome exportLibrary(QString *root = nullptr, const LibraryExport::ProgressHandler &progress = {})
    {
        return exportWith([&](LibraryExport &) { return progress; }, root);
    }

    // The same with a progress handler that may reach the export.
    ExportOutcome exportWith(
        const std::function<LibraryExport::ProgressHandler(LibraryExport &)> &makeProgress, QString *root = nullptr)
    {
        QString error;
        const QString made = LibraryExport::makeExportRoot(target, &error);
        EXPECT_FALSE(made.isEmpty()) << error.toStdString();
        if (root)
            *root = made;
        LibraryExport exporter(made);
        return exporter.run(mainContext(), makeProgress(exporter));
    }

    static QStringList treeOf(const QString &root)
    {
        QStringList entries;
        QDirIterator it(
            root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = path.mid(root.size() + 1);
            if (it.fileInfo().isDir()) {
                entries.append(relative + QLatin1Char('/'));
                continue;
            }
            QFile file(path);
            entries.append(relative + QLatin1Char('=')
                + QString::fromUtf8(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?")));
        }
        entries.sort();
        return entries;
    }

    QString target;

private:
    int sortID_ = 0;
    int fileNumber_ = 0;
};

} // namespace exporttest
