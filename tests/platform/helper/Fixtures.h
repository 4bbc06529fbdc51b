#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

// Documents made at test time for the helper to read.
namespace helperfixtures {

// A one-page PDF of `pageSize` points whose lower-left quarter is filled
// red, with the given Info entries.
QByteArray pdf(const QSize &pageSize, const QString &author = {}, const QString &title = {});
// A PNG that declares `size` pixels and carries a few bytes of nonsense
// as its image data.
QByteArray pngHeaderOnly(const QSize &size);
// An image of `size` pixels encoded in `format` ("png", "jpg").
QByteArray image(const QSize &size, const char *format);
// Draws a PDF at `path` with one page per text, by QPdfWriter.
bool writePdf(const QString &path, const QStringList &pageTexts);
// Writes a zip archive at `path` with the given members, stored in order.
bool writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &members);

} // namespace helperfixtures
