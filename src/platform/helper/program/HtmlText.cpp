/*
 * Extracts readable text from HTML without building a tree. HtmlScanner walks the string once: it
 * copies runs of text into the sink, skips tags, comments and declarations, and decodes character
 * references. Block elements insert a word break, and the bodies of script and style are skipped
 * whole. An unterminated construct runs to the end of the input, and a '<' or '&' that starts
 * nothing recognisable is kept as text.
 */
#include "HtmlText.h"

#include "TextSink.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace helperprocess {

namespace {

// The longest character reference looked for, "&" and ";" included.
constexpr qsizetype kMaxReferenceLength = 34;

// The Latin-1 named references, in code order from U+00A0.
const char *const kLatin1Names[] = {"nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy",
    "ordf", "laquo", "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
    "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc", "Atilde",
    "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml", "ETH",
    "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times", "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml",
    "Yacute", "THORN", "szlig", "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil", "egrave",
    "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml", "eth", "ntilde", "ograve", "oacute", "ocirc",
    "otilde", "ouml", "divide", "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml"};

const QHash<QString, char32_t> &namedReferences()
{
    // Built once, on first use. Names are case-sensitive, so "Agrave" and "agrave" are separate
    // entries.
    static const QHash<QString, char32_t> names = [] {
        QHash<QString, char32_t> table = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
            {"OElig", 0x152}, {"oelig", 0x153}, {"Scaron", 0x160}, {"scaron", 0x161}, {"Yuml", 0x178}, {"fnof", 0x192},
            {"circ", 0x2c6}, {"tilde", 0x2dc}, {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009}, {"zwnj", 0x200c},
            {"zwj", 0x200d}, {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019},
            {"sbquo", 0x201a}, {"ldquo", 0x201c}, {"rdquo", 0x201d}, {"bdquo", 0x201e}, {"dagger", 0x2020},
            {"Dagger", 0x2021}, {"bull", 0x2022}, {"hellip", 0x2026}, {"permil", 0x2030}, {"prime", 0x2032},
            {"Prime", 0x2033}, {"lsaquo", 0x2039}, {"rsaquo", 0x203a}, {"euro", 0x20ac}, {"trade", 0x2122},
            {"larr", 0x2190}, {"rarr", 0x2192}, {"minus", 0x2212}};
        // kLatin1Names is read by code minus 0xA0, indices 0 to 95, so it must hold one name for
        // every code from 0xA0 to 0xFF in order.
        for (char32_t code = 0xa0; code <= 0xff; ++code)
            table.insert(QString::fromLatin1(kLatin1Names[code - 0xa0]), code);
        return table;
    }();
    return names;
}

// Elements whose start or end separates the words around them.
const QSet<QString> &blockElements()
{
    // Names are stored lower-case because markup() lower-cases a tag name before looking it up.
    static const QSet<QString> names = {"address", "article", "aside", "blockquote", "body", "br", "caption", "dd",
        "div", "dl", "dt", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "head",
        "header", "hr", "html", "li", "main", "nav", "ol", "option", "p", "pre", "section", "table", "tbody", "td",
        "tfoot", "th", "thead", "title", "tr", "ul"};
    return names;
}

// Elements whose content is not text to read.
bool isRawContent(const QString &name)
{
    return name == QLatin1String("script") || name == QLatin1String("style");
}

// NUL, surrogates and values beyond U+10FFFF become U+FFFD, so "&#0;" or "&#xD800;" yields the
// replacement character.
QString codePointText(char32_t code)
{
    if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        code = 0xfffd;
    return QString::fromUcs4(&code, 1);
}

class HtmlScanner {
public:
    HtmlScanner(QStringView html, TextSink &sink)
        : html_(html)
        , sink_(sink)
    {
    }

    // Each handler moves position_ forward by at least one character, which is what lets the loop
    // end. It also stops early once the sink reports done.
    void run()
    {
        while (position_ < html_.size() && !sink_.done()) {
            const QChar c = html_[position_];
            if (c == QLatin1Char('<'))
                markup();
            else if (c == QLatin1Char('&'))
                reference();
            else
                text();
        }
    }

private:
    void text()
    {
        qsizetype end = position_;
        // A run of text ends at the next '<' or '&' and is appended exactly as it appears,
        // whitespace included.
        while (end < html_.size() && html_[end] != QLatin1Char('<') && html_[end] != QLatin1Char('&'))
            ++end;
        sink_.append(html_.sliced(position_, end - position_));
        position_ = end;
    }

    // Moves past `terminator` when found after `from`, else to the end.
    void skipPast(QLatin1StringView terminator, qsizetype from)
    {
        // The search ignores case, so "</SCRIPT" closes a script too.
        const qsizetype found = html_.indexOf(terminator, from, Qt::CaseInsensitive);
        position_ = found < 0 ? html_.size() : found + terminator.size();
    }

    void markup()
    {
        const QStringView rest = html_.sliced(position_);
        // The search for "-->" starts after "<!--", so "<!-->" is not taken as an already closed
        // comment.
        if (rest.startsWith(u"<!--"))
            return skipPast(QLatin1StringView("-->"), position_ + 4);
        if (rest.startsWith(u"<!") || rest.startsWith(u"<?"))
            return declaration();
        const bool closing = rest.startsWith(u"</");
        qsizetype nameEnd = position_ + (closing ? 2 : 1);
        while (nameEnd < html_.size() && (html_[nameEnd].isLetterOrNumber() || html_[nameEnd] == QLatin1Char(':')))
            ++nameEnd;
        const qsizetype nameStart = position_ + (closing ? 2 : 1);
        // Nothing usable follows the '<' (as in "a < b" or "</ "), so the '<' becomes one
        // character of text.
        if (nameEnd == nameStart) {
            // A "<" that starts no tag is text.
            sink_.append(u"<");
            ++position_;
            return;
        }
        QString name = html_.sliced(nameStart, nameEnd - nameStart).toString().toLower();
        // A namespace prefix is dropped, so "xhtml:p" is treated as "p".
        if (const qsizetype colon = name.lastIndexOf(QLatin1Char(':')); colon >= 0)
            name = name.mid(colon + 1);
        // Attributes are skipped without being read.
        position_ = tagEnd(nameEnd);
        // Both start and end tags break words, so "<p>a</p><p>b</p>" gives "a" and "b" as separate
        // words.
        if (blockElements().contains(name))
            sink_.breakWords();
        if (!closing && isRawContent(name)) {
            // The body is skipped up to the closing tag and then past its '>'; a script with no
            // closing tag swallows the rest of the input.
            skipPast(QLatin1StringView(name == QLatin1String("script") ? "</script" : "</style"), position_);
            position_ = tagEnd(position_);
        }
    }

    // Past the ">" that ends a tag, quoted attribute values included.
    qsizetype tagEnd(qsizetype from) const
    {
        QChar quote;
        // A '>' inside a quoted attribute value does not end the tag, and an unclosed quote runs
        // to the end of the input.
        for (qsizetype i = from; i < html_.size(); ++i) {
            const QChar c = html_[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                return i + 1;
            }
        }
        return html_.size();
    }

    // "<!DOCTYPE ...>", "<![CDATA[...]]>" and "<?...?>"; an internal subset
    // in brackets may hold ">" of its own.
    void declaration()
    {
        if (html_.sliced(position_).startsWith(u"<![CDATA[")) {
            const qsizetype end = html_.indexOf(u"]]>", position_ + 9);
            const qsizetype stop = end < 0 ? html_.size() : end;
            // CDATA content goes to the sink as is, with no references decoded.
            sink_.append(html_.sliced(position_ + 9, stop - position_ - 9));
            position_ = end < 0 ? html_.size() : end + 3;
            return;
        }
        const qsizetype close = html_.indexOf(QLatin1Char('>'), position_);
        const qsizetype bracket = html_.indexOf(QLatin1Char('['), position_);
        // Without brackets a declaration ends at its first '>'. A '[' before that '>', as in a
        // DOCTYPE with an internal subset, makes the end the first "]>" after the bracket.
        if (bracket >= 0 && (close < 0 || bracket < close))
            return skipPast(QLatin1StringView("]>"), bracket);
        position_ = close < 0 ? html_.size() : close + 1;
    }

    void reference()
    {
        const qsizetype semicolon = html_.indexOf(QLatin1Char(';'), position_);
        // A reference is decoded only when a ';' follows with a non-empty name and the whole
        // "&...;" is at most 34 characters. Otherwise, as in "AT&T" with no semicolon near, the
        // '&' is kept as text.
        if (semicolon > position_ + 1 && semicolon - position_ < kMaxReferenceLength) {
            const QString decoded = decodeReference(html_.sliced(position_ + 1, semicolon - position_ - 1));
            if (!decoded.isEmpty()) {
                sink_.append(decoded);
                position_ = semicolon + 1;
                return;
            }
        }
        sink_.append(u"&");
        ++position_;
    }

    static QString decodeReference(QStringView name)
    {
        if (name.startsWith(QLatin1Char('#'))) {
            // Both "&#65;" and "&#x41;" give "A". Empty or invalid digits make toUInt fail, and
            // the reference then stays literal.
            const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
            bool ok = false;
            const uint code = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            return ok ? codePointText(code) : QString();
        }
        // An unknown name gives empty, so the caller keeps the '&' as text.
        const auto found = namedReferences().constFind(name.toString());
        return found == namedReferences().cend() ? QString() : codePointText(*found);
    }

    QStringView html_;
    TextSink &sink_;
    qsizetype position_ = 0;
};

} // namespace

void appendHtmlText(QStringView html, TextSink &sink)
{
    HtmlScanner(html, sink).run();
}

} // namespace helperprocess
