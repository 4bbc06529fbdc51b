#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Extended attributes of files by the names the system's data uses. A name N
// is kept as the Linux user attribute "user.N", where other programs of the
// same user can read it. Every call works on the path itself and never follows
// a symbolic link at its end.
namespace platform::xattr {

// errno of a missing attribute (the system's data calls it "no such attribute").
inline constexpr int kNoAttribute = 61; // ENODATA

// The Linux name of the attribute `name`, and back (empty for names outside
// the user namespace).
QByteArray linuxName(const QString &name);
QString nameFromLinux(const QByteArray &linuxName);

// Each call answers 0 on success, else the errno of the failure.
// get: reads at most `maxSize` bytes; a larger value fails with ERANGE.
int get(const QString &path, const QString &name, QByteArray *value, qsizetype maxSize);
// has: whether the attribute is there, without reading its value; a failure
// to ask counts as not there.
bool has(const QString &path, const QString &name);
int set(const QString &path, const QString &name, const QByteArray &value);
int remove(const QString &path, const QString &name);
// The names of the file's user attributes, without "user.".
int list(const QString &path, QStringList *names);

// The names of one file's attributes as the kernel lists them, for asking
// after a few names without converting the whole list.
class NameList {
public:
    // 0 on success, else the errno of the failure (the list is then empty).
    int read(const QString &path);
    bool contains(const QString &name) const;
    // The user attributes' names, without "user.".
    QStringList userNames() const;

private:
    QByteArray raw_;
};

// The text of an errno as the system shows it; for the failures that mean the
// file system has no more room for this file's attributes, the text says so
// and names the limit.
QString errorText(int error);

} // namespace platform::xattr
