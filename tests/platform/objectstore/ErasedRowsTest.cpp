#include "StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace storetest {
namespace {

const QByteArray kTitle = "Quarterly Figures Of Mallory";
const QByteArray kPath = "/home/mallory/ledgers/figures-of-the-quarter.pdf";
const QByteArray kComment = "kept in confidence by the treasurer";

// The files of the store (its log and the log's index included) that still
// hold one of `secrets`, with the first one each holds.
QStringList storeFilesHolding(const QList<QByteArray> &secrets)
{
    QStringList found;
    const QDir folder = QFileInfo(storePath()).absoluteDir();
    for (const QString &name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        for (const QByteArray &secret : secrets) {
            if (bytes.contains(secret)) {
                found.append(name + QStringLiteral(": ") + QString::fromUtf8(secret));
                break;
            }
        }
    }
    return found;
}

// How a record leaves the store: by a save of a context that deleted it, or
// by a batch delete of what a query matches.
enum class Removal { Save, BatchDelete };

class ErasedRows : public StoreTest, public testing::WithParamInterface<Removal> {
protected:
    // The secret document among others, so that its page stays in use and
    // only its cells are freed.
    ManagedObjectPtr storeDocuments()
    {
        for (int i = 0; i < 50; ++i)
            insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("plain %1").arg(i)}});
        ManagedObjectPtr secret = insert(QStringLiteral("Doc"),
            {{QStringLiteral("title"), QString::fromUtf8(kTitle)}, {QStringLiteral("path"), QString::fromUtf8(kPath)}});
        ManagedObjectPtr metadata
            = insert(QStringLiteral("Meta"), {{QStringLiteral("comment"), QString::fromUtf8(kComment)}});
        secret->setObjectForKey(metadata.get(), QStringLiteral("metadata"));
        EXPECT_TRUE(context->save());
        return secret;
    }
    void removeSecret(const ManagedObjectPtr &secret)
    {
        if (GetParam() == Removal::Save) {
            context->deleteObject(secret.get());
            ASSERT_TRUE(context->save());
            return;
        }
        context->executeBatchDelete(
            request(QStringLiteral("Doc"), where(QStringLiteral("title == %@"), {QString::fromUtf8(kTitle)})));
        context->executeBatchDelete(
            request(QStringLiteral("Meta"), where(QStringLiteral("comment == %@"), {QString::fromUtf8(kComment)})));
    }
};

// A deleted record leaves none of its text in the store's file, in its free
// pages or in the older pages of its log, while the store stays open; the
// records beside it stay.
TEST_P(ErasedRows, aDeletedRecordLeavesNoTextInAnyFileOfTheStore)
{
    const ManagedObjectPtr secret = storeDocuments();
    const QList<QByteArray> secrets {kTitle, kPath, kComment};
    ASSERT_FALSE(storeFilesHolding(secrets).isEmpty()) << "the record is stored where it can be found";
    removeSecret(secret);
    EXPECT_TRUE(pumpUntil([&] { return storeFilesHolding(secrets).isEmpty(); }))
        << storeFilesHolding(secrets).join(QStringLiteral(", ")).toStdString();
    QString error;
    EXPECT_TRUE(store->eraseLog(&error)) << error.toStdString();
    EXPECT_EQ(storeFilesHolding(secrets), QStringList());
    EXPECT_EQ(fetch(request(QStringLiteral("Doc"))).size(), 50u);
}

INSTANTIATE_TEST_SUITE_P(BothWays, ErasedRows, testing::Values(Removal::Save, Removal::BatchDelete));

} // namespace
} // namespace storetest
