#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QXmlStreamReader>

namespace helperprocess {

class TextSink;
class ZipArchive;

// How one XML vocabulary holds its text, by local element names.
struct XmlTextRules {
    // Elements whose character content is text; empty when all character
    // content inside `body` is.
    QSet<QString> textElements;
    QString body;
    // Elements whose start and end separate words: paragraphs, cells, rows.
    QSet<QString> breakElements;
    // Empty elements that stand for a character: a tab, a line break.
    QHash<QString, QString> characterElements;
    // Elements whose content is never text (deleted text, phonetic guides).
    QSet<QString> skippedElements;
};

// Reads the text of one XML part as its bytes arrive, by the given rules.
// Attributes are never text, entity declarations are refused before any
// could be expanded, and nesting is bounded.
class XmlTextReader {
public:
    XmlTextReader(const XmlTextRules &rules, TextSink &sink);

    // Takes the next bytes of the part; false once reading should stop
    // (the sink is done, or the part is malformed or hostile).
    bool addData(QByteArrayView bytes);
    // Why reading stopped, when the part is hostile.
    const QString &error() const { return error_; }

private:
    void startElement();
    void endElement();
    bool wantsCharacters() const;

    const XmlTextRules &rules_;
    TextSink &sink_;
    QXmlStreamReader reader_;
    QString error_;
    int depth_ = 0;
    int textDepth_ = 0;
    int bodyDepth_ = 0;
    int skippedDepth_ = 0;
};

// Reads the members `parts` of `archive` in turn by `rules` into `sink`,
// words separated between parts, until the sink is done. False with `error`
// set when a member is missing, over a limit or hostile.
bool readXmlParts(
    ZipArchive &archive, const QStringList &parts, const XmlTextRules &rules, TextSink &sink, QString *error);

} // namespace helperprocess
