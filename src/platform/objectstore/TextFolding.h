#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <optional>

// Case and diacritic folding, LIKE patterns and the string operators of
// predicates. The in-memory evaluator and the SQL functions registered on
// every store connection both call these, so their answers agree.
namespace platform::objectstore::textfolding {

enum FoldFlag { CaseInsensitive = 1, DiacriticInsensitive = 2 };

// [c]: full Unicode case folding; [d]: canonical decomposition with the
// non-spacing marks dropped. `flags` is a combination of FoldFlag.
QString fold(const QString &text, int flags);

// Orders by Unicode code point, as SQLite's BINARY collation orders UTF-8.
int compareCodePoints(const QString &a, const QString &b);

// A LIKE pattern: "*" matches any run of characters, "?" exactly one, "\"
// makes the next character literal. Compiled once, matched many times.
class LikePattern {
public:
    LikePattern(const QString &pattern, int flags);
    bool matches(const QString &text) const;
    // The literal text when the pattern has no wildcard (already folded).
    bool isLiteral() const { return literal_; }
    QString literalText() const;

private:
    enum : uint { AnyRun = 0xFFFFFFFFu, AnyOne = 0xFFFFFFFEu };
    QList<uint> elements_;
    int flags_ = 0;
    bool literal_ = true;
};

enum class StringOperator { Like, BeginsWith, EndsWith, Contains };

// One string operator with its right-hand argument prepared once (folded, or
// compiled as a LIKE pattern), to be matched against many texts.
class StringMatcher {
public:
    StringMatcher(StringOperator op, const QString &argument, int flags);
    bool matches(const QString &text) const;
    // The same test on UTF-8 text as SQLite hands it, without making a
    // string of it; nothing when the text or the argument is not ASCII.
    std::optional<bool> matchesAscii(QByteArrayView utf8) const;

private:
    StringOperator op_;
    int flags_;
    QString foldedArgument_;
    LikePattern pattern_;
    std::optional<QByteArray> asciiArgument_;
};

// ASCII text as UTF-8 bytes folded by `flags` into `out`, as fold() folds
// it; false (and `out` untouched) when the text is not ASCII.
bool foldAsciiUtf8(QByteArrayView utf8, int flags, QVarLengthArray<char, 256> &out);

} // namespace platform::objectstore::textfolding
