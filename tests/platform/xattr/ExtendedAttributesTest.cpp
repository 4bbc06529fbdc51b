/*
 * Exercises the extended-attribute wrapper against a real file in a temporary home. It covers name
 * mapping into the Linux user namespace, set, get, list and remove round trips, and whole-name
 * matching in NameList. It also checks the error codes for small buffers, symbolic links, bad
 * paths and a full attribute area. Each test starts from a fresh file that SetUp creates and
 * probes; on a file system without user attributes every test is skipped.
 */
#include "platform/xattr/ExtendedAttributes.h"

#include "testsupport/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace xattr = platform::xattr;

namespace {

class ExtendedAttributesTest : public testing::Test {
protected:
    void SetUp() override
    {
        path_ = testsupport::writeFile(QStringLiteral("file.txt"), "content");
        // Setting a throwaway attribute shows whether the file system takes user attributes at
        // all; ENOTSUP means it does not.
        if (xattr::set(path_, QStringLiteral("probe"), "1") == ENOTSUP)
            GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
        // Removed again so the listing tests see only the names they set themselves.
        xattr::remove(path_, QStringLiteral("probe"));
    }
    QString path_;
};

TEST_F(ExtendedAttributesTest, NamesLiveInTheUserNamespace)
{
    // linuxName prefixes "user." and nameFromLinux strips it; a name from another namespace, such
    // as security, maps to an empty string.
    EXPECT_EQ(xattr::linuxName(QStringLiteral("org.filemetainfo:kMDItemFMUserTags")),
        QByteArray("user.org.filemetainfo:kMDItemFMUserTags"));
    EXPECT_EQ(xattr::nameFromLinux("user.com.apple.metadata:kMDItemStarRating"),
        QStringLiteral("com.apple.metadata:kMDItemStarRating"));
    EXPECT_TRUE(xattr::nameFromLinux("security.selinux").isEmpty());
}

TEST_F(ExtendedAttributesTest, SetGetListRemove)
{
    ASSERT_EQ(xattr::set(path_, QStringLiteral("a"), "alpha"), 0);
    ASSERT_EQ(xattr::set(path_, QStringLiteral("b"), "beta"), 0);
    QByteArray value;
    // 4096 is the largest value size accepted for this read; "alpha" fits, so the call returns 0.
    EXPECT_EQ(xattr::get(path_, QStringLiteral("a"), &value, 4096), 0);
    EXPECT_EQ(value, QByteArray("alpha"));
    QStringList names;
    EXPECT_EQ(xattr::list(path_, &names), 0);
    names.sort();
    EXPECT_EQ(names, (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(xattr::remove(path_, QStringLiteral("a")), 0);
    // Once the attribute is removed, both reading it and removing it again report kNoAttribute
    // rather than succeeding.
    EXPECT_EQ(xattr::get(path_, QStringLiteral("a"), &value, 4096), xattr::kNoAttribute);
    EXPECT_EQ(xattr::remove(path_, QStringLiteral("a")), xattr::kNoAttribute);
}

// A name is found only whole: never as the end, the start or the middle of
// another name in the list.
TEST_F(ExtendedAttributesTest, NameListFindsWholeNamesOnly)
{
    ASSERT_EQ(xattr::set(path_, QStringLiteral("x.tags"), "1"), 0);
    ASSERT_EQ(xattr::set(path_, QStringLiteral("rating.old"), "1"), 0);
    xattr::NameList names;
    ASSERT_EQ(names.read(path_), 0);
    EXPECT_TRUE(names.contains(QStringLiteral("x.tags")));
    EXPECT_TRUE(names.contains(QStringLiteral("rating.old")));
    // Suffixes, prefixes and middles of the stored names, and the empty string, must all miss.
    for (const char *absent : {"tags", "x.tag", "rating", "old", ".old", ""})
        EXPECT_FALSE(names.contains(QString::fromLatin1(absent))) << absent;
    QStringList all = names.userNames();
    all.sort();
    EXPECT_EQ(all, (QStringList {QStringLiteral("rating.old"), QStringLiteral("x.tags")}));
    EXPECT_TRUE(xattr::has(path_, QStringLiteral("x.tags")));
    EXPECT_FALSE(xattr::has(path_, QStringLiteral("tags")));

    // A failed read returns the errno and leaves the list empty, so contains no longer sees names
    // from the earlier read.
    EXPECT_EQ(names.read(path_ + QStringLiteral(".missing")), ENOENT);
    EXPECT_FALSE(names.contains(QStringLiteral("x.tags")));
    EXPECT_FALSE(xattr::has(path_ + QStringLiteral(".missing"), QStringLiteral("x.tags")));
}

TEST_F(ExtendedAttributesTest, ValueLargerThanTheBufferIsARangeError)
{
    ASSERT_EQ(xattr::set(path_, QStringLiteral("big"), QByteArray(100, 'x')), 0);
    QByteArray value;
    // A 100-byte value against a 10-byte limit gives ERANGE, and the output stays empty rather
    // than holding a cut-off value.
    EXPECT_EQ(xattr::get(path_, QStringLiteral("big"), &value, 10), ERANGE);
    EXPECT_TRUE(value.isEmpty());
}

TEST_F(ExtendedAttributesTest, SymbolicLinkIsNeverFollowed)
{
    const QString link = testsupport::homePath() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(path_, link));
    ASSERT_EQ(xattr::set(path_, QStringLiteral("target"), "t"), 0);
    QByteArray value;
    // The attribute set on the target is not visible through the link, and setting through the
    // link fails without landing on the target.
    EXPECT_EQ(xattr::get(link, QStringLiteral("target"), &value, 4096), xattr::kNoAttribute);
    EXPECT_NE(xattr::set(link, QStringLiteral("through"), "x"), 0);
    EXPECT_EQ(xattr::get(path_, QStringLiteral("through"), &value, 4096), xattr::kNoAttribute);
}

TEST_F(ExtendedAttributesTest, MissingFileAndBadPathsFail)
{
    QByteArray value;
    EXPECT_EQ(xattr::get(testsupport::homePath() + QStringLiteral("/none"), QStringLiteral("a"), &value, 4096), ENOENT);
    // An empty path and a path with an embedded NUL character are both rejected with EINVAL.
    EXPECT_EQ(xattr::set(QString(), QStringLiteral("a"), "x"), EINVAL);
    EXPECT_EQ(xattr::set(QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b"), QStringLiteral("a"), "x"), EINVAL);
}

TEST_F(ExtendedAttributesTest, FullAttributeSpaceIsExplained)
{
    // More than any file system keeps for one file's attributes together.
    int error = 0;
    // 64 attributes of 4000 bytes each come to about 256 KB; the loop stops at the first error.
    for (int index = 0; index < 64 && error == 0; ++index)
        error = xattr::set(path_, QStringLiteral("fill%1").arg(index), QByteArray(4000, 'x'));
    if (error == 0)
        GTEST_SKIP() << "this file system keeps more than 256 KB of attributes per file";
    EXPECT_TRUE(error == ENOSPC || error == E2BIG) << error;
    // errorText turns the raw code into a message saying the attribute area is full and giving the
    // 4 KiB figure.
    EXPECT_TRUE(xattr::errorText(error).contains(QStringLiteral("attributes is full")))
        << xattr::errorText(error).toStdString();
    EXPECT_TRUE(xattr::errorText(error).contains(QStringLiteral("4 KiB")));
}

} // namespace
