#include "platform/searchindex/QueryParser.h"

#include "platform/searchindex/Tokenizer.h"

#include <QStringList>

#include <vector>

namespace platform::searchindex {

namespace {

struct Lexeme {
    enum Kind { Term, Or, Open, Close } kind = Term;
    QString text;
    bool prefix = false;
};

// The engine's query reader stops at a NUL and refuses other control
// characters, so whatever was pasted or typed with them reads them as blanks.
QString withoutControls(QString text)
{
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

bool endsWord(QChar c)
{
    return c.isSpace() || c == u'(' || c == u')' || c == u'"';
}

// A quote without its partner is an ordinary character that words break at.
std::vector<Lexeme> lex(const QString &query)
{
    std::vector<Lexeme> lexemes;
    qsizetype i = 0;
    const qsizetype n = query.size();
    while (i < n) {
        const QChar c = query[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'(' || c == u')') {
            lexemes.push_back({c == u'(' ? Lexeme::Open : Lexeme::Close, {}, false});
            ++i;
        } else if (c == u'"') {
            const qsizetype close = query.indexOf(u'"', i + 1);
            if (close < 0) {
                ++i;
                continue;
            }
            const bool prefix = close + 1 < n && query[close + 1] == u'*';
            lexemes.push_back({Lexeme::Term, query.mid(i + 1, close - i - 1), prefix});
            i = close + (prefix ? 2 : 1);
        } else {
            qsizetype end = i;
            while (end < n && !endsWord(query[end]))
                ++end;
            QString word = query.mid(i, end - i);
            i = end;
            if (word == QLatin1String("OR")) {
                lexemes.push_back({Lexeme::Or, {}, false});
                continue;
            }
            bool prefix = false;
            while (word.endsWith(u'*')) {
                word.chop(1);
                prefix = true;
            }
            lexemes.push_back({Lexeme::Term, word, prefix});
        }
    }
    return lexemes;
}

QString quoted(const QString &text)
{
    QString escaped = withoutControls(text);
    escaped.replace(u'"', QLatin1String("\"\""));
    return u'"' + escaped + u'"';
}

// A term the index could never hold (only punctuation) gives nothing.
QString literalTerm(const QString &text, bool prefix)
{
    if (tokenizer::hasNoWords(text))
        return {};
    const bool asPrefix = prefix || tokenizer::isSingleIdeograph(text);
    return quoted(text) + (asPrefix ? QStringLiteral("*") : QString());
}

QString joined(const QStringList &parts, const QString &separator)
{
    if (parts.size() == 1)
        return parts.front();
    return parts.isEmpty() ? QString() : u'(' + parts.join(separator) + u')';
}

// OR binds loosest, then the blank between terms; a group without its
// closing parenthesis ends with the query, a closing one without its
// opening parenthesis is ignored. Terms the index could never hold (only
// punctuation) drop out of the expression.
class Parser {
public:
    explicit Parser(std::vector<Lexeme> lexemes)
        : lexemes_(std::move(lexemes))
    {
    }

    QString parse()
    {
        QStringList alternatives;
        while (pos_ < lexemes_.size()) {
            if (lexemes_[pos_].kind == Lexeme::Close) {
                ++pos_;
                continue;
            }
            alternatives.append(parseOr());
        }
        alternatives.removeAll(QString());
        return joined(alternatives, QStringLiteral(" AND "));
    }

private:
    QString parseOr()
    {
        QStringList alternatives {parseAnd()};
        while (pos_ < lexemes_.size() && lexemes_[pos_].kind == Lexeme::Or) {
            ++pos_;
            alternatives.append(parseAnd());
        }
        alternatives.removeAll(QString());
        return joined(alternatives, QStringLiteral(" OR "));
    }

    QString parseAnd()
    {
        QStringList terms;
        while (pos_ < lexemes_.size()) {
            const Lexeme &lexeme = lexemes_[pos_];
            if (lexeme.kind == Lexeme::Or || lexeme.kind == Lexeme::Close)
                break;
            ++pos_;
            if (lexeme.kind != Lexeme::Open)
                terms.append(term(lexeme));
            else if (depth_ < kMaxDepth)
                terms.append(parseGroup());
        }
        terms.removeAll(QString());
        return joined(terms, QStringLiteral(" AND "));
    }

    QString parseGroup()
    {
        ++depth_;
        const QString inner = parseOr();
        --depth_;
        if (pos_ < lexemes_.size() && lexemes_[pos_].kind == Lexeme::Close)
            ++pos_;
        return inner;
    }

    static QString term(const Lexeme &lexeme) { return literalTerm(lexeme.text, lexeme.prefix); }

    // Deeper parentheses are ignored, so no query can exhaust the stack,
    // ours or the engine's: its parser takes no more than 32 parentheses
    // inside each other, and a group may write two (its OR and its AND)
    // beside the query's own three.
    static constexpr int kMaxDepth = 14;

    std::vector<Lexeme> lexemes_;
    size_t pos_ = 0;
    int depth_ = 0;
};

} // namespace

QString matchExpressionForQuery(const QString &query)
{
    return Parser(lex(withoutControls(query))).parse();
}

QString matchExpressionForTerms(const QueryTerms &terms)
{
    QStringList groups;
    for (const QStringList &group : terms.groups) {
        QStringList parts;
        for (const QString &text : group)
            parts.append(literalTerm(text, false));
        parts.removeAll(QString());
        groups.append(joined(parts, QStringLiteral(" AND ")));
    }
    groups.removeAll(QString());
    return joined(groups, terms.all ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
}

} // namespace platform::searchindex
