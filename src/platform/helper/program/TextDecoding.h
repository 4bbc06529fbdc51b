#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>

namespace helperprocess {

// Text bytes of unknown encoding as characters: UTF-16 when a byte-order
// mark says so or, without one, when NULs fill the high byte of most
// characters and almost never the low one; UTF-8 when they are mostly valid
// UTF-8 (a mark dropped, a sequence cut at the end forgiven, the few bad
// bytes replaced), else Windows-1252, so that nothing is lost. A NUL stays
// a character of the text.
QString decodeText(QByteArrayView bytes);
// Whether decoded text is binary data rather than text: more than one
// character in ten, NULs aside, is a control character that text does not
// use. Text has next to none (line and page breaks, tabs, backspaces and
// terminal escapes aside); executables, images and compressed data have
// 11 to 33 in a hundred. NULs separate the words of text that holds them.
bool isBinaryData(QStringView text);
// One byte of Windows-1252 text.
QChar windows1252(uchar byte);

} // namespace helperprocess
