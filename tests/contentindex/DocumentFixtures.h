#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Documents made at run time for the content index to read, shared by the
// tests and the benchmark.
namespace documentfixtures {

// A PDF with one page per text, each drawn in a standard font; texts are
// Latin-1.
QByteArray pdf(const QStringList &pageTexts);
// A PDF of the objects, numbered from 1, with a cross-reference table and
// object 1 as its catalog.
QByteArray pdfOfObjects(const QList<QByteArray> &objects);
// An HTML page with a script and a style that must not be indexed.
QByteArray html(const QString &title, const QString &body);
// A zip archive of the members, deflated, in order; empty on failure.
QByteArray zip(const QList<QPair<QString, QByteArray>> &members);
// A word-processing document (OOXML) whose body is one paragraph per text.
QByteArray docx(const QStringList &paragraphs);

} // namespace documentfixtures
