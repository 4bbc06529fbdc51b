/*
 * Checks that importing a photo and a folder never makes Qt log the warning "No file name
 * specified". SetUp installs a handler that appends every Qt message to one process-wide list,
 * guarded by a mutex because imports may log from worker threads. TearDown puts back the handler
 * that was there before. The test then runs a file import and a folder import, and scans the list.
 */
#include "ImportRunFixture.h"

#include <QImage>

#include <mutex>

namespace {

// Every message Qt writes while an import runs, from any thread.
class QtMessagesTest : public ImportRunFixture {
protected:
    void SetUp() override
    {
        ImportRunFixture::SetUp();
        previous_ = qInstallMessageHandler(&QtMessagesTest::record);
    }

    void TearDown() override
    {
        qInstallMessageHandler(previous_);
        ImportRunFixture::TearDown();
    }

    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }

    static std::mutex &mutex()
    {
        static std::mutex lock;
        return lock;
    }

    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        std::lock_guard lock(mutex());
        messages().append(message);
    }

    QtMessageHandler previous_ = nullptr;
};

TEST_F(QtMessagesTest, ImportOpensNoFileWithoutAName)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString photo = makeFolder(QStringLiteral("in")) + QStringLiteral("/photo.jpg");
    ASSERT_TRUE(image.save(photo, "JPEG"));
    const QString folder = makeFolder(QStringLiteral("in/F"));
    makeFile(QStringLiteral("in/F/a.txt"), "alpha");
    makeFile(QStringLiteral("in/F/b.md"), "# b");
    runFileImport({{QStringLiteral("Paths"), QStringList {photo, folder}}});
    // Three successes: the photo plus the folder's two files.
    EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 3);
    statuses_.clear();
    runFolderImport({{QStringLiteral("Paths"), QStringList {folder}}});
    // The lock is held through the scan, so a thread that is still logging cannot append to the
    // list while it is being iterated.
    std::lock_guard lock(mutex());
    EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 2);
    for (const QString &message : std::as_const(messages()))
        EXPECT_FALSE(message.contains(QStringLiteral("No file name specified"))) << message.toStdString();
}

} // namespace
