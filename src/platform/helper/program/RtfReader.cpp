#include "TextDecoding.h"
#include "TextFileReader.h"
#include "TextSink.h"

#include <QSet>

#include <vector>

namespace helperprocess {

namespace {

// Groups deeper than this share the state of the deepest one kept, so a
// hostile nesting costs no memory.
constexpr size_t kMaxGroupDepth = 1000;
constexpr int kMaxParameterDigits = 10;
// Text is handed to the sink in pieces of about this many characters.
constexpr qsizetype kFlushCharacters = 64 * 1024;

// Destinations that hold no text of the document: tables, properties,
// pictures, field instructions.
const QSet<QByteArray> &skippedDestinations()
{
    static const QSet<QByteArray> names = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "themedata",
        "colorschememapping", "datastore", "latentstyles", "listtable", "listoverridetable", "rsidtbl", "generator",
        "xmlnstbl", "filetbl", "revtbl", "fldinst", "pntext", "pntxta", "pntxtb", "bkmkstart", "bkmkend"};
    return names;
}

// Control words that stand for a character of their own.
QChar symbolOf(const QByteArray &word)
{
    static const QHash<QByteArray, char16_t> symbols
        = {{"par", '\n'}, {"line", '\n'}, {"sect", '\n'}, {"page", '\n'}, {"row", '\n'}, {"cell", '\n'}, {"tab", '\t'},
            {"emdash", 0x2014}, {"endash", 0x2013}, {"bullet", 0x2022}, {"lquote", 0x2018}, {"rquote", 0x2019},
            {"ldblquote", 0x201c}, {"rdblquote", 0x201d}, {"emspace", ' '}, {"enspace", ' '}, {"qmspace", ' '}};
    return QChar(symbols.value(word, 0));
}

struct GroupState {
    bool skipped = false;
    // How many characters stand in for each \uN that follows.
    int fallbackLength = 1;
};

// Reads RTF in one pass with a stack of group states, never recursing.
class RtfScanner {
public:
    RtfScanner(QByteArrayView rtf, TextSink &sink)
        : rtf_(rtf)
        , sink_(sink)
    {
    }

    void run()
    {
        while (position_ < rtf_.size() && !sink_.done()) {
            const char c = rtf_[position_++];
            if (c == '{')
                openGroup();
            else if (c == '}')
                closeGroup();
            else if (c == '\\')
                control();
            else if (c != '\r' && c != '\n')
                character(windows1252(uchar(c)));
            if (text_.size() >= kFlushCharacters)
                flush();
        }
        flush();
    }

private:
    GroupState &state() { return states_.back(); }

    void openGroup()
    {
        pendingFallback_ = 0;
        if (states_.size() < kMaxGroupDepth)
            states_.push_back(state());
        else
            ++overflow_;
    }

    void closeGroup()
    {
        pendingFallback_ = 0;
        if (overflow_ > 0)
            --overflow_;
        else if (states_.size() > 1)
            states_.pop_back();
    }

    // A character of the text, unless it stands in for the \uN before it.
    void character(QChar c)
    {
        if (pendingFallback_ > 0) {
            --pendingFallback_;
            return;
        }
        keep(c);
    }

    void keep(QChar c)
    {
        if (!state().skipped)
            text_.append(c);
    }

    void control()
    {
        if (position_ >= rtf_.size())
            return;
        const char c = rtf_[position_];
        if (std::isalpha(uchar(c)))
            return controlWord();
        ++position_;
        switch (c) {
        case '\'':
            return hexCharacter();
        case '*':
            // An optional destination: we know none, so none is read.
            state().skipped = true;
            return;
        case '\\':
        case '{':
        case '}':
            return character(QLatin1Char(c));
        case '~':
            return character(QLatin1Char(' '));
        case '_':
            return character(QLatin1Char('-'));
        case '\r':
        case '\n':
            return character(QLatin1Char('\n'));
        default:
            return;
        }
    }

    void hexCharacter()
    {
        bool ok = false;
        const int byte
            = rtf_.sliced(position_, std::min<qsizetype>(2, rtf_.size() - position_)).toByteArray().toInt(&ok, 16);
        position_ += 2;
        if (ok)
            character(windows1252(uchar(byte)));
    }

    void controlWord()
    {
        const qsizetype start = position_;
        while (position_ < rtf_.size() && std::isalpha(uchar(rtf_[position_])))
            ++position_;
        const QByteArray word = rtf_.sliced(start, position_ - start).toByteArray();
        bool hasParameter = false;
        const int parameter = readParameter(&hasParameter);
        if (position_ < rtf_.size() && rtf_[position_] == ' ')
            ++position_;
        applyWord(word, hasParameter ? parameter : 1, hasParameter);
    }

    int readParameter(bool *hasParameter)
    {
        const qsizetype start = position_;
        if (position_ < rtf_.size() && rtf_[position_] == '-')
            ++position_;
        while (
            position_ < rtf_.size() && std::isdigit(uchar(rtf_[position_])) && position_ - start <= kMaxParameterDigits)
            ++position_;
        *hasParameter = position_ > start;
        return *hasParameter ? rtf_.sliced(start, position_ - start).toByteArray().toInt() : 0;
    }

    void applyWord(const QByteArray &word, int parameter, bool hasParameter)
    {
        if (word == "u" && hasParameter) {
            // Each \uN is a UTF-16 unit, negative above 32767; the characters
            // that follow stand in for it in older readers.
            pendingFallback_ = 0;
            keep(QChar(char16_t(parameter < 0 ? parameter + 65536 : parameter)));
            pendingFallback_ = state().fallbackLength;
        } else if (word == "uc") {
            state().fallbackLength = std::max(0, parameter);
        } else if (word == "bin") {
            position_ += std::max(0, parameter);
        } else if (skippedDestinations().contains(word)) {
            state().skipped = true;
        } else if (const QChar symbol = symbolOf(word); !symbol.isNull()) {
            character(symbol);
        } else if (pendingFallback_ > 0) {
            // A control word in the stand-in counts as one character of it.
            --pendingFallback_;
        }
    }

    void flush()
    {
        sink_.append(text_);
        text_.clear();
    }

    QByteArrayView rtf_;
    TextSink &sink_;
    qsizetype position_ = 0;
    std::vector<GroupState> states_ {GroupState()};
    size_t overflow_ = 0;
    int pendingFallback_ = 0;
    QString text_;
};

// Rich Text Format documents.
class RtfReader : public TextFileReader {
public:
    bool reads(const QString &, const QMimeType &type) const override
    {
        return type.inherits(QStringLiteral("application/rtf")) || type.inherits(QStringLiteral("text/rtf"));
    }

protected:
    bool extractFromSource(const QByteArray &bytes, TextSink &sink, QString *error) const override
    {
        if (!bytes.startsWith("{\\rtf")) {
            *error = QStringLiteral("the file is not RTF");
            return false;
        }
        RtfScanner(bytes, sink).run();
        return true;
    }
};

const ReaderRegistration registration(rank::kMarkup, std::make_unique<RtfReader>());

} // namespace

} // namespace helperprocess
