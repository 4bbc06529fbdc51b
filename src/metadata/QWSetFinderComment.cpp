/*
 * Stores a file's comment as UTF-8 in one extended attribute and reads it back; an empty comment
 * removes the attribute instead of storing empty text.
 */
#include "metadata/QWSetFinderComment.h"

#include "platform/xattr/ExtendedAttributes.h"

#include <cerrno>

namespace {
// Comments are plain UTF-8 text of any length the file system takes.
constexpr qsizetype kLargestComment = 65536;
} // namespace

bool QWSetFinderComment::setFinderComment(const QString &comment, const QString &path)
{
    if (comment.isNull())
        return false;
    if (comment.isEmpty()) {
        const int error = platform::xattr::remove(path, kCommentAttribute);
        // ENODATA means the attribute was already absent, which leaves the file just as an empty
        // comment should, so it counts as success.
        return error == 0 || error == ENODATA;
    }
    return platform::xattr::set(path, kCommentAttribute, comment.toUtf8()) == 0;
}

QString QWSetFinderComment::finderComment(const QString &path)
{
    QByteArray bytes;
    if (platform::xattr::get(path, kCommentAttribute, &bytes, kLargestComment) != 0)
        return QString();
    return QString::fromUtf8(bytes);
}
