#include "support/Categories.h"

#include "testsupport/IconThemes.h"
#include "testsupport/TempHome.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace {

QStringList texts(const QVariantList &list)
{
    QStringList result;
    for (const QVariant &value : list)
        result.append(value.toString());
    return result;
}

TEST(QueueAdditions, firstInFirstOut)
{
    QVariantList queue;
    EXPECT_FALSE(dequeue(queue).isValid());
    EXPECT_TRUE(queue.isEmpty());
    enqueue(queue, "A");
    enqueueObjs(queue, {"B", "C"});
    EXPECT_EQ(dequeue(queue).toString(), "A");
    EXPECT_EQ(texts(queue), QStringList({"B", "C"}));
}

TEST(QueueAdditions, enqueueToHeaderSwapsHeadAndTail)
{
    QVariantList queue {"A", "B", "C"};
    enqueueObjectToQueueHeader(queue, "D");
    EXPECT_EQ(texts(queue), QStringList({"D", "B", "C", "A"}));
    QVariantList single;
    enqueueObjectToQueueHeader(single, "X");
    EXPECT_EQ(texts(single), QStringList({"X"}));
}

TEST(QueueAdditions, concurrentProducersAndConsumersLoseNothing)
{
    QVariantList queue;
    std::atomic_int taken = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                enqueue(queue, i);
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                taken += dequeue(queue).isValid() ? 1 : 0;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(taken + queue.size(), 4000);
}

// Menu items need a GUI application, which these tests do not run; the
// rule for them is the same function as for strings.
TEST(DataObj, invalidObjectKeepsTheOneAttached)
{
    EXPECT_FALSE(dataObj(nullptr).isValid());
    DataObjectString string(QStringLiteral("title"));
    string.setDataObj(QStringLiteral("payload"));
    string.setDataObj(QVariant());
    EXPECT_EQ(string.dataObj().toString(), QStringLiteral("payload"));
}

TEST(Base64, linesOf64CharactersJoinedByCrLf)
{
    const QString encoded = base64EncodedString(QByteArray(49, 'a'));
    const QStringList lines = encoded.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 64);
    EXPECT_EQ(lines[1].size(), 4);
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("==")));
    EXPECT_EQ(dataFromBase64String(encoded), QByteArray(49, 'a'));
}

TEST(Base64, decodingSkipsForeignCharactersAndAShortLastGroup)
{
    EXPECT_EQ(dataFromBase64String(QStringLiteral("SGVs\r\nbG8=")), QByteArray("Hello"));
    EXPECT_EQ(dataFromBase64String(QStringLiteral("SGVsbA")), QByteArray("Hell"));
    EXPECT_EQ(dataFromBase64String(QStringLiteral("SGVsb")), QByteArray("Hel"));
}

TEST(Categories, colourPassesThrough)
{
    const QColor colour = QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.8f);
    EXPECT_EQ(toCGColor(colour), colour);
}

TEST(Categories, previewOfAFileElseNothingForNoPath)
{
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const QString path = testsupport::homePath() + QStringLiteral("/green.png");
    ASSERT_TRUE(picture.save(path));
    EXPECT_EQ(imageWithPreviewOfFileAtPathOfSizeAsIcon(path, {150, 150}, false).size(), QSize(150, 100));
    EXPECT_TRUE(imageWithPreviewOfFileAtPathOfSizeAsIcon(QString(), {150, 150}, false).isNull());
    // A file without a preview falls back to its kind's icon when the
    // icon theme has one; it never fails loudly.
    const QImage fallback = imageWithPreviewOfFileAtPathOfSizeAsIcon(
        testsupport::writeFile(QStringLiteral("empty.pdf"), ""), {64, 64}, true);
    EXPECT_TRUE(fallback.isNull() || fallback.width() <= 64);

    // The browser tells a preview from a kind icon standing in for one, so
    // that it never keeps the icon as the file's thumbnail.
    const FilePreview preview = previewOfFileAtPath(path, {150, 150});
    EXPECT_FALSE(preview.isKindIcon);
    EXPECT_TRUE(preview.error.isEmpty());
    const FilePreview standIn = previewOfFileAtPath(testsupport::homePath() + QStringLiteral("/empty.pdf"), {64, 64});
    EXPECT_TRUE(standIn.image.isNull() || standIn.isKindIcon);
    EXPECT_FALSE(standIn.error.isEmpty());
}

// A kind's icon is found once and shared by every file of the kind, from
// whichever thread asks: finding it walks the icon themes' folders.
TEST(Categories, filesOfOneKindShareTheKindsIconMadeOnce)
{
    const QSize size(128, 128);
    const QImage first = kindIconOfFile(QStringLiteral("/nowhere/first.zip"), size);
    if (first.isNull())
        GTEST_SKIP() << "no icon theme with an icon for a zip archive is installed";
    QImage second;
    std::thread([&] { second = kindIconOfFile(QStringLiteral("/elsewhere/second.ZIP"), size); }).join();
    EXPECT_EQ(second.cacheKey(), first.cacheKey());
    EXPECT_NE(kindIconOfFile(QStringLiteral("third.zip"), QSize(64, 64)).cacheKey(), first.cacheKey())
        << "each size is made of its own";
}

// A machine with no icon theme at all (a minimal install): every document
// still shows an icon of its kind, the program's own, on any thread.
TEST(Categories, everyKindHasAnIconWithoutAnyIconTheme)
{
    testsupport::ScopedDataFoldersWithoutIcons minimalInstall;
    // A size no other test asks for, so that no icon found before is reused.
    const QSize size(47, 47);
    std::map<QString, QImage> icons;
    for (const char *name : {"archive.zip", "unknown.dat", "notes.txt", "paper.pdf"}) {
        const QString file = QString::fromLatin1(name);
        std::thread([&] { icons[file] = kindIconOfFile(QStringLiteral("/nowhere/") + file, size); }).join();
        EXPECT_FALSE(icons[file].isNull()) << name;
        EXPECT_LE(icons[file].width(), size.width()) << name;
        EXPECT_EQ(kindIconOfFile(QStringLiteral("/elsewhere/") + file, size).cacheKey(), icons[file].cacheKey())
            << name;
    }
    EXPECT_NE(icons["archive.zip"], icons["notes.txt"]) << "each kind has an icon of its own";
    EXPECT_NE(icons["archive.zip"], icons["unknown.dat"]) << "a kind the program does not know has the plain one";
}

} // namespace
