#pragma once

#include "zipfixture/ZipFixture.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

// Documents made at test time for the helper to read.
namespace helperfixtures {

using ::writeZip;

// A one-page PDF of `pageSize` points whose lower-left quarter is filled
// red, with the given Info entries.
QByteArray pdf(const QSize &pageSize, const QString &author = {}, const QString &title = {});
// A PDF made of the given objects, numbered from 1, with the first as its
// catalog and `trailerEntries` added to its trailer.
QByteArray pdfOfObjects(const QList<QByteArray> &objects, const QByteArray &trailerEntries = {});
// A PNG that declares `size` pixels and carries a few bytes of nonsense
// as its image data.
QByteArray pngHeaderOnly(const QSize &size);
// An image of `size` pixels encoded in `format` ("png", "jpg").
QByteArray image(const QSize &size, const char *format);
// Draws a PDF at `path` with one page per text, by QPdfWriter.
bool writePdf(const QString &path, const QStringList &pageTexts);
// Writes a zip archive at `path` with the given members, stored in order.

// Runs `check` in a child process that has dropped root's rights, so that
// file modes hold; true when the check passed there. Without root the
// check runs in a child as it is.
bool passesWithoutRoot(const std::function<bool()> &check);

} // namespace helperfixtures
