#pragma once

#include <QString>

namespace helperprocess {

// The kinds of document the helper knows how to read.
enum class DocumentKind { Unreadable, Pdf, PlainText, OfficeOpenXml, OpenDocument, Epub, Other };

// The kind of the file at `path`, judged by its content and name. Anything
// but a readable regular file (a folder, a FIFO, a device, a vanished
// file) is Unreadable, with the reason in `error`.
DocumentKind documentKind(const QString &path, QString *error);

} // namespace helperprocess
