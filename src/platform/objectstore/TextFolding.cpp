/*
 * Case and diacritic folding with a cheap path for ASCII text, plus the two matchers built on it.
 * LikePattern folds a pattern once into a list of code points in which two values above any code
 * point stand for "*" and "?", then matches folded subjects against it without recursion.
 * StringMatcher folds or compiles its argument at construction, so each later match folds only the
 * subject. matchesAscii and foldAsciiUtf8 give the same answers on raw ASCII UTF-8 bytes and give
 * nothing otherwise, leaving the caller to use matches().
 */
#include "platform/objectstore/TextFolding.h"

#include <algorithm>

namespace platform::objectstore::textfolding {

namespace {

bool isAscii(const QString &text)
{
    // An empty string counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isAsciiBytes(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// ASCII has no diacritics and no one-to-many casings, so lower-casing alone gives the full
// folding: "ABC" becomes "abc" with either flag set.
QString foldAscii(const QString &text, int flags)
{
    return (flags & CaseInsensitive) ? text.toLower() : text;
}

// Qt's toCaseFolded is the simple folding; upper-casing first applies the
// one-to-many special casings (ß -> SS, ligatures, Greek iota subscripts), so
// folding the result gives the full folding. Capital I with dot has no such
// upper-case route and is expanded by hand.
QString fullCaseFold(const QString &text)
{
    QString expanded = text;
    // Example: "İ" becomes "i" followed by U+0307, a non-spacing mark, which a [d] fold then
    // strips, leaving "i".
    expanded.replace(QChar(0x0130), QStringLiteral("i\u0307"));
    return expanded.toUpper().toCaseFolded();
}

QString stripDiacritics(const QString &text)
{
    // Decomposition splits "é" into "e" and U+0301; U+0301 is a non-spacing mark, so the loop
    // keeps only "e".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            stripped.append(c);
    }
    return stripped;
}

} // namespace

QString fold(const QString &text, int flags)
{
    // With no flags the text is returned unchanged, even when it is not ASCII.
    if (flags == 0)
        return text;
    if (isAscii(text))
        return foldAscii(text, flags);
    QString folded = (flags & CaseInsensitive) ? fullCaseFold(text) : text;
    return (flags & DiacriticInsensitive) ? stripDiacritics(folded) : folded;
}

int compareCodePoints(const QString &a, const QString &b)
{
    // UTF-16 order differs from code point order only where a surrogate meets
    // a unit at or above U+E000; comparing the decoded sequences avoids it.
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    // Example: U+FFFD is the unit 0xFFFD, while U+1F600 starts with the surrogate 0xD83D; UTF-16
    // order puts the emoji first, code point order puts it last.
    const auto cmp = std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end());
    return cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
}

LikePattern::LikePattern(const QString &pattern, int flags)
    : flags_(flags)
{
    // Literal runs are folded as a whole (so "ß" may become "ss"), the
    // wildcards are kept apart.
    QString run;
    auto flushRun = [&] {
        // An empty run appends no elements. A folded code point is at most 0x10FFFF, so it can
        // never equal either wildcard marker.
        elements_.append(fold(run, flags).toUcs4());
        run.clear();
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A backslash at the very end has nothing to escape and is kept as a literal backslash. An
        // escaped surrogate pair is kept whole, so the fold sees the entire character.
        if (c == u'\\' && i + 1 < pattern.size()) {
            run.append(pattern.at(++i));
            if (pattern.at(i).isHighSurrogate() && i + 1 < pattern.size())
                run.append(pattern.at(++i));
        } else if (c == u'*' || c == u'?') {
            flushRun();
            elements_.append(c == u'*' ? AnyRun : AnyOne);
            // One wildcard anywhere makes the pattern non-literal; only a pattern without
            // wildcards yields a meaningful literalText.
            literal_ = false;
        } else {
            run.append(c);
        }
    }
    flushRun();
}

QString LikePattern::literalText() const
{
    // The elements are reinterpreted as char32_t; for a literal pattern they are all folded code
    // points.
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(elements_.constData()), elements_.size());
}

bool LikePattern::matches(const QString &text) const
{
    const QList<uint> subject = fold(text, flags_).toUcs4();
    // Greedy match that backtracks only to the last "*": linear in practice,
    // quadratic at worst, never recursive.
    qsizetype p = 0, t = 0, starP = -1, starT = 0;
    const qsizetype patternSize = elements_.size();
    // Trace: "a*c" against "abc". 'a' matches; '*' records starP=1 and starT=1; 'c' fails against
    // 'b', so p returns to 2 and t to 2; 'c' matches; p reaches 3, the size, and the match
    // succeeds.
    while (t < subject.size()) {
        if (p < patternSize && (elements_[p] == AnyOne || elements_[p] == subject[t])) {
            ++p;
            ++t;
        } else if (p < patternSize && elements_[p] == AnyRun) {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty remainder.
    while (p < patternSize && elements_[p] == AnyRun)
        ++p;
    return p == patternSize;
}

StringMatcher::StringMatcher(StringOperator op, const QString &argument, int flags)
    : op_(op)
    , flags_(flags)
    , foldedArgument_(op == StringOperator::Like ? QString() : fold(argument, flags))
    , pattern_(op == StringOperator::Like ? argument : QString(), flags)
{
    // The ASCII form exists only when the folded argument is ASCII, so matchesAscii returns
    // nothing for LIKE at its first check.
    if (op != StringOperator::Like && isAscii(foldedArgument_))
        asciiArgument_ = foldedArgument_.toLatin1();
}

std::optional<bool> StringMatcher::matchesAscii(QByteArrayView utf8) const
{
    QVarLengthArray<char, 256> folded;
    if (!asciiArgument_ || !foldAsciiUtf8(utf8, flags_, folded))
        return std::nullopt;
    const QByteArrayView text(folded.constData(), folded.size());
    switch (op_) {
    case StringOperator::BeginsWith:
        return text.startsWith(*asciiArgument_);
    case StringOperator::EndsWith:
        return text.endsWith(*asciiArgument_);
    case StringOperator::Contains:
        return text.contains(*asciiArgument_);
    case StringOperator::Like:
        break;
    }
    return std::nullopt;
}

bool foldAsciiUtf8(QByteArrayView utf8, int flags, QVarLengthArray<char, 256> &out)
{
    if (!isAsciiBytes(utf8))
        return false;
    out.resize(utf8.size());
    // Lowering only A–Z matches what toLower does to ASCII; the diacritic flag has no effect on
    // ASCII text.
    const bool lower = flags & CaseInsensitive;
    std::transform(utf8.begin(), utf8.end(), out.begin(),
        [lower](char c) { return lower && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return true;
}

bool StringMatcher::matches(const QString &text) const
{
    switch (op_) {
    case StringOperator::Like:
        return pattern_.matches(text);
    case StringOperator::BeginsWith:
        return fold(text, flags_).startsWith(foldedArgument_);
    case StringOperator::EndsWith:
        return fold(text, flags_).endsWith(foldedArgument_);
    case StringOperator::Contains:
        return fold(text, flags_).contains(foldedArgument_);
    }
    // Reached only for a value outside the four operators.
    return false;
}

} // namespace platform::objectstore::textfolding
