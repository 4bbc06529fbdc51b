#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>

namespace helperprocess {

// Text bytes of unknown encoding as characters: UTF-16 when a byte-order
// mark says so, UTF-8 when they are valid UTF-8 (a mark dropped, a sequence
// cut at the end forgiven), else Windows-1252, so that nothing is lost.
QString decodeText(QByteArrayView bytes);
// One byte of Windows-1252 text.
QChar windows1252(uchar byte);

} // namespace helperprocess
