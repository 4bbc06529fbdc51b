#pragma once

#include <QString>

#include <functional>

// Copies and moves into the library that never overwrite: the target name
// is reserved by creating it exclusively, so two writers never end with one
// file. Each returns the absolute path it used, or the reason it failed.
namespace librarycopy {

struct Outcome {
    QString path;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The name for attempt `number` of `fileName` in `folder` (ending in "/"):
// the name itself, then "<base>_<number>.<extension>".
QString candidateName(const QString &folder, const QString &fileName, int number);
// The name for attempt `number` of a copy beside its original: the name
// itself, then "<base> copy.<extension>", then "<base> copy <number>.<extension>";
// the "." is written even when there is no extension.
QString copyCandidateName(const QString &folder, const QString &fileName, int number);
// How a copy names its attempts, as the two above do.
using NameRule = std::function<QString(const QString &folder, const QString &fileName, int number)>;
// Told each path a copy is about to make before it makes it; a non-empty
// answer is the reason the copy must not be made.
using Announce = std::function<QString(const QString &path)>;

// Copies a file (or a document package, a folder, with what it holds) under
// the first free candidate name, with its extended attributes, permissions
// and modification time; checks that the copy has the source's size and
// removes it when it does not. `nameRule` names the attempts; `announce`,
// when given, hears of each before it is tried.
Outcome copyToFreeName(const QString &sourcePath, const QString &folder, const NameRule &nameRule = candidateName,
    const Announce &announce = {});
// Renames into the first free candidate name; across file systems, copies
// and removes the source only once the copy was checked.
Outcome moveToFreeName(const QString &sourcePath, const QString &folder);
// Makes a new folder "<folder><name>/", then "<folder><name>_<number>/".
Outcome makeFreeFolder(const QString &folder, const QString &name);

// What every copy above does between two open files: the bytes of `from`
// from its start to its end, holes left as holes (the number copied, holes
// counted, or -1 with errno set), and the "user." extended attributes.
qint64 copyBytes(int from, int to);
void copyExtendedAttributes(int from, int to);

} // namespace librarycopy
