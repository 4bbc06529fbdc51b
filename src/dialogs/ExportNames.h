#pragma once

#include <QByteArray>
#include <QString>

// The names the library export gives folders and copies on disk, made from
// record titles, and their numbered variants for names already taken. A
// title may hold anything: separators and NULs become "_", "." and ".."
// become "_", and a name too long is shortened keeping its extension.
namespace ExportNames {

// A name split where a number goes in when the name is taken: "T" and the
// extension "pdf" give "T.pdf", then "T_2.pdf", "T_3.pdf", ...
struct Name {
    QByteArray stem;
    QByteArray extension;
    bool dotted = false; // the extension follows a dot
};

Name folderName(const QString &title);
Name fileName(const QString &title, const QString &extension);
// The name with `counter` (1 is the plain name, 2 and above numbered).
QByteArray variant(const Name &name, int counter);
// True for a name that stays in the folder it is made in: one component,
// neither "." nor "..", within the file system's length.
bool isPlainName(const QByteArray &name);

} // namespace ExportNames
