/*
 * Normalizes and screens tags. check() trims blank and invisible characters from both ends and
 * returns Blank when nothing is left. It returns Refused with a message for broken UTF-16, a
 * control character, or a line or paragraph separator; otherwise it returns Accepted with the
 * trimmed text. checkNew() adds the decomposed-length limit for tags about to be made. The list
 * helpers run either rule over a list and either refuse the whole list at the first refusal or
 * drop refused tags with a log line.
 */
#include "metadata/TagRule.h"

#include "logger/Logger.h"

namespace tagrule {

namespace {

const QString kLogTag = QStringLiteral("Tags");

// Characters that show nothing: a tag made only of them looks empty.
bool isInvisible(QChar character)
{
    switch (character.unicode()) {
    case 0x00AD: // soft hyphen
    case 0x180E: // Mongolian vowel separator
    case 0x200B: // zero-width space
    case 0x200C: // zero-width non-joiner
    case 0x200D: // zero-width joiner
    case 0x2060: // word joiner
    case 0xFEFF: // zero-width no-break space
        return true;
    default:
        return false;
    }
}

bool isBlankCharacter(QChar character)
{
    return character.isSpace() || isInvisible(character);
}

// Control characters and the line and paragraph separators end or bend a
// line wherever a tag is shown, stored or exported.
bool isRefusedCharacter(QChar character)
{
    const QChar::Category category = character.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

QString trimmed(const QString &tag)
{
    qsizetype first = 0;
    qsizetype end = tag.size();
    // Only the ends are trimmed: blanks inside a tag stay, so "a b" is kept, while a lone
    // zero-width space trims to empty and counts as Blank.
    while (first < end && isBlankCharacter(tag[first]))
        ++first;
    while (end > first && isBlankCharacter(tag[end - 1]))
        --end;
    return tag.mid(first, end - first);
}

Checked refused(const QString &reason)
{
    return {Verdict::Refused, QString(), reason};
}

} // namespace

Checked check(const QString &tag)
{
    // Checked first, so a lone surrogate is refused before any other rule looks at the text.
    if (!QStringView(tag).isValidUtf16())
        return refused(QStringLiteral("a tag holds invalid text"));
    const QString clean = trimmed(tag);
    if (clean.isEmpty())
        return {Verdict::Blank, QString(), QString()};
    for (const QChar character : clean) {
        if (isRefusedCharacter(character))
            return refused(
                QStringLiteral("a tag holds a control character (U+%1)")
                    .arg(QString::number(character.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    }
    return {Verdict::Accepted, clean, QString()};
}

QString lengthProblem(const QString &tag)
{
    // Length is measured after NFD: "é" is one unit as typed but two (e plus a combining accent)
    // once decomposed, so a tag of 255 precomposed accented letters fails.
    if (tag.normalized(QString::NormalizationForm_D).size() <= kMaximumTagLength)
        return QString();
    return QStringLiteral("A tag can be at most %1 characters long (an accented letter may count as two), so "
                          "that every file can keep it. Please choose a shorter tag.")
        .arg(kMaximumTagLength);
}

Checked checkNew(const QString &tag)
{
    Checked checked = check(tag);
    if (checked.verdict != Verdict::Accepted)
        return checked;
    const QString problem = lengthProblem(checked.tag);
    return problem.isEmpty() ? checked : refused(problem);
}

namespace {

std::optional<QStringList> acceptListBy(const QStringList &tags, QString *reason, Checked (*rule)(const QString &))
{
    QStringList accepted;
    for (const QString &tag : tags) {
        const Checked checked = rule(tag);
        if (checked.verdict == Verdict::Refused) {
            if (reason)
                *reason = checked.reason;
            return std::nullopt;
        }
        // Blank tags are skipped silently; they neither refuse the list nor appear in it.
        if (checked.verdict == Verdict::Accepted)
            accepted << checked.tag;
    }
    return accepted;
}

} // namespace

std::optional<QStringList> acceptList(const QStringList &tags, QString *reason)
{
    return acceptListBy(tags, reason, &check);
}

std::optional<QStringList> acceptNewList(const QStringList &tags, QString *reason)
{
    return acceptListBy(tags, reason, &checkNew);
}

namespace {

QStringList acceptedOnlyBy(const QStringList &tags, const QString &where, Checked (*rule)(const QString &))
{
    QStringList accepted;
    for (const QString &tag : tags) {
        const Checked checked = rule(tag);
        if (checked.verdict == Verdict::Accepted)
            accepted << checked.tag;
        else if (checked.verdict == Verdict::Refused)
            LogMessage(kLogTag, 1, QStringLiteral("%@ left out of %@"), checked.reason, where);
    }
    return accepted;
}

} // namespace

QStringList acceptedOnly(const QStringList &tags, const QString &where)
{
    return acceptedOnlyBy(tags, where, &check);
}

QStringList acceptedNewOnly(const QStringList &tags, const QString &where)
{
    return acceptedOnlyBy(tags, where, &checkNew);
}

} // namespace tagrule
