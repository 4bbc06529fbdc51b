#pragma once

#include <QString>

// Sets and reads a file's comment in the attribute the desktop's other
// programs use for it ("user.xdg.comment").
class QWSetFinderComment {
public:
    static inline const QString kCommentAttribute = QStringLiteral("xdg.comment");

    // False for a null comment or when the file refuses the attribute; an
    // empty comment removes it.
    static bool setFinderComment(const QString &comment, const QString &path);
    // The comment, or a null string when the file has none.
    static QString finderComment(const QString &path);
};
