#pragma once

#include <QStringView>

namespace helperprocess {

class TextSink;

// Appends the words of an HTML or XHTML document to `sink`: tags, their
// attributes, comments, declarations, scripts and styles are dropped,
// character references decoded, and block elements end words. It keeps no
// stack of open elements, so nesting costs nothing.
void appendHtmlText(QStringView html, TextSink &sink);

} // namespace helperprocess
