/*
 * Holds the rule language as static tables built once on first use: the field table in pop-up
 * order with "-" separators, the operator keys with their caption keys, the operators each field
 * offers, and the relative date operators with the value key each stores. Field lookups scan the
 * field table by title and skip separators, so "-" never matches as a field. Operator captions are
 * run through platform::localized on every call rather than cached, so they follow whatever that
 * returns at the time.
 */
#include "search/SmartRuleTables.h"

#include "platform/foundation/Bundle.h"

#include <QHash>

namespace smartrules {

namespace {

// The "-" in the middle is a separator entry, kept in pop-up order like the operator keys around
// it.
const QStringList kDateOperators {QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("AFTER"),
    QStringLiteral("BEFORE"), QStringLiteral("-"), QStringLiteral("ISTODAY"), QStringLiteral("ISYERTERDAY"),
    QStringLiteral("ISTHISWEEK"), QStringLiteral("ISLASTWEEK"), QStringLiteral("ISTHISMONTH"),
    QStringLiteral("ISLASTMONTH"), QStringLiteral("ISINTHELAST")};
const QStringList kEquality {QStringLiteral("=="), QStringLiteral("!=")};
const QStringList kNames {
    QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("BEGINSWITH[cd]"), QStringLiteral("ENDSWITH[cd]")};

// `key` is what a rule stores; `captionKey` is only passed to platform::localized to get the text
// shown.
struct Operator {
    QString key;
    QString captionKey;
};

// A function-local static built on the first call; its order decides which key wins in
// operatorOfCaption when two captions localize alike.
const QList<Operator> &operatorTable()
{
    static const QList<Operator> table {
        {QStringLiteral("CONTAINS[cd]"), QStringLiteral("contains")},
        {QStringLiteral("DONTCONTAINS"), QStringLiteral("does not contain")},
        {QStringLiteral("LIKE"), QStringLiteral("like")},
        {QStringLiteral("BEGINSWITH[cd]"), QStringLiteral("starts with")},
        {QStringLiteral("ENDSWITH[cd]"), QStringLiteral("ends with")},
        {QStringLiteral("=="), QStringLiteral("is equal to")},
        {QStringLiteral("!="), QStringLiteral("is not")},
        {QStringLiteral(">"), QStringLiteral("is greater than")},
        {QStringLiteral("<"), QStringLiteral("is less than")},
        {QStringLiteral("AFTER"), QStringLiteral("is after")},
        {QStringLiteral("BEFORE"), QStringLiteral("is before")},
        {QStringLiteral("ISTODAY"), QStringLiteral("is today")},
        {QStringLiteral("ISYERTERDAY"), QStringLiteral("is yerterday")},
        {QStringLiteral("ISTHISWEEK"), QStringLiteral("is this week")},
        {QStringLiteral("ISLASTWEEK"), QStringLiteral("is last week")},
        {QStringLiteral("ISTHISMONTH"), QStringLiteral("is this month")},
        {QStringLiteral("ISLASTMONTH"), QStringLiteral("is last month")},
        {QStringLiteral("ISINTHELAST"), QStringLiteral("is in the last")},
        {QStringLiteral("-"), QStringLiteral("-")},
    };
    return table;
}

// The relative date operators with the key of the value each stores.
const QHash<QString, QString> &relativeDateValues()
{
    // Only these six take no value; "ISINTHELAST" is absent, so it is not relative here and gets
    // an empty value key.
    static const QHash<QString, QString> table {
        {QStringLiteral("ISTODAY"), QStringLiteral("IsToDay")},
        {QStringLiteral("ISYERTERDAY"), QStringLiteral("IsYerterday")},
        {QStringLiteral("ISTHISWEEK"), QStringLiteral("IsThisWeek")},
        {QStringLiteral("ISLASTWEEK"), QStringLiteral("IsLastWeek")},
        {QStringLiteral("ISTHISMONTH"), QStringLiteral("IsThisMonth")},
        {QStringLiteral("ISLASTMONTH"), QStringLiteral("IsLastMonth")},
    };
    return table;
}

} // namespace

// The order here is the field pop-up's order and also the order fieldAfter steps through; the two
// "-" rows have an empty value and are skipped by every title lookup.
const QList<Field> &fieldTable()
{
    static const QList<Field> table {
        {QStringLiteral("Collection"), QStringLiteral("source"), CollectionEditor},
        {QStringLiteral("DocumentSource"), QStringLiteral("documentSource"), SourceEditor},
        {QStringLiteral("-"), {}, TextEditor},
        {QStringLiteral("Title"), QStringLiteral("title"), TextEditor},
        {QStringLiteral("Content"), QStringLiteral("content"), ContentEditor},
        {QStringLiteral("File Type"), QStringLiteral("pathExtension"), FileTypeEditor},
        {QStringLiteral("Size"), QStringLiteral("metadata.fileSize"), SizeEditor},
        {QStringLiteral("Author"), QStringLiteral("authors"), AuthorEditor},
        {QStringLiteral("Label"), QStringLiteral("metadata.label"), LabelEditor},
        {QStringLiteral("Rating"), QStringLiteral("metadata.rate"), RatingEditor},
        {QStringLiteral("Tag"), QStringLiteral("tags"), TagEditor},
        {QStringLiteral("Description"), QStringLiteral("metadata.comment"), TextEditor},
        {QStringLiteral("From"), QStringLiteral("metadata.from"), TextEditor},
        {QStringLiteral("-"), {}, TextEditor},
        {QStringLiteral("Date Created"), QStringLiteral("metadata.dateCreated"), DateEditor},
        {QStringLiteral("Date Last Modified"), QStringLiteral("metadata.dateModified"), DateEditor},
        {QStringLiteral("Date Last Opened"), QStringLiteral("metadata.dateLastOpen"), DateEditor},
        {QStringLiteral("Date Imported"), QStringLiteral("metadata.dateImported"), DateEditor},
    };
    return table;
}

namespace {

// Returns a pointer into the static table, so it stays valid for the life of the program; null for
// "-" and for any title not listed.
const Field *fieldOfTitle(const QString &title)
{
    for (const Field &field : fieldTable())
        if (!field.isSeparator() && field.title == title)
            return &field;
    return nullptr;
}

} // namespace

// An unknown title falls back to the text editor; e.g. "Rating" gives RatingEditor, "Documents"
// gives TextEditor.
EditorType typeFromTitle(const QString &title)
{
    const Field *field = fieldOfTitle(title);
    return field ? field->type : TextEditor;
}

// E.g. "Size" gives "metadata.fileSize"; an unknown title or "-" gives an empty string.
QString valueOfTitle(const QString &title)
{
    const Field *field = fieldOfTitle(title);
    return field ? field->value : QString();
}

// Every other title is its own caption key.
QString captionKeyOfField(const QString &title)
{
    if (title == QLatin1StringView("Date Last Modified"))
        return QStringLiteral("Date Last Modifited");
    return title;
}

// Traced: "Content" at 4 gives "File Type" at 5; "From" at 12 lands on the separator at 13 and
// moves to "Date Created" at 14; "Date Imported" at 17 wraps to "Collection" at 0. An unknown
// title leaves `position` at 0 and so gives "DocumentSource".
QString fieldAfter(const QString &title)
{
    const QList<Field> &table = fieldTable();
    qsizetype position = 0;
    for (qsizetype i = 0; i < table.size(); ++i)
        if (table[i].title == title && !table[i].isSeparator())
            position = i;
    // Only one step past a separator is taken, which holds because no two separators are adjacent
    // and the last row is not one.
    qsizetype next = position + 1 < table.size() ? position + 1 : 0;
    if (table[next].isSeparator())
        next = next + 1 < table.size() ? next + 1 : 0;
    return table[next].title;
}

// Built fresh on each call, localizing every caption; the separator key is left out so "-" never
// appears as a caption.
QHash<QString, QString> operatorCaptions()
{
    QHash<QString, QString> captions;
    for (const Operator &entry : operatorTable())
        if (entry.key != kSeparator)
            captions.insert(entry.key, platform::localized(entry.captionKey));
    return captions;
}

// A linear scan that localizes each caption in turn and returns the first key in table order whose
// caption matches exactly.
QString operatorOfCaption(const QString &caption)
{
    // An empty caption returns early so it cannot match any caption that localizes to empty.
    if (caption.isEmpty())
        return {};
    for (const Operator &entry : operatorTable())
        if (entry.key != kSeparator && platform::localized(entry.captionKey) == caption)
            return entry.key;
    return {};
}

// Keyed by field title, with "-" entries as separators inside the date lists; "Documents" has
// operators here though it has no row in the field table.
QStringList centerValueFormTitle(const QString &title)
{
    static const QHash<QString, QStringList> table {
        {QStringLiteral("Title"),
            {QStringLiteral("CONTAINS[cd]"), QStringLiteral("DONTCONTAINS"), QStringLiteral("=="),
                QStringLiteral("BEGINSWITH[cd]"), QStringLiteral("ENDSWITH[cd]")}},
        {QStringLiteral("Tag"), kNames},
        {QStringLiteral("Author"), kNames},
        {QStringLiteral("Rating"),
            {QStringLiteral(">"), QStringLiteral("<"), QStringLiteral("=="), QStringLiteral("!=")}},
        {QStringLiteral("Date Created"), kDateOperators},
        {QStringLiteral("Date Last Modified"), kDateOperators},
        {QStringLiteral("Date Last Opened"), kDateOperators},
        {QStringLiteral("Date Imported"), kDateOperators},
        {QStringLiteral("File Type"), kEquality},
        {QStringLiteral("Label"), kEquality},
        {QStringLiteral("Collection"), kEquality},
        {QStringLiteral("DocumentSource"), kEquality},
        {QStringLiteral("Documents"), kEquality},
        {QStringLiteral("Size"), {QStringLiteral(">"), QStringLiteral("<")}},
        {QStringLiteral("Content"), {QStringLiteral("CONTAINS[cd]")}},
        {QStringLiteral("Description"),
            {QStringLiteral("CONTAINS[cd]"), QStringLiteral("DONTCONTAINS"), QStringLiteral("BEGINSWITH[cd]"),
                QStringLiteral("ENDSWITH[cd]")}},
        {QStringLiteral("From"), {QStringLiteral("CONTAINS[cd]"), QStringLiteral("BEGINSWITH[cd]")}},
    };
    // QHash::value gives an empty list for a title not in the table.
    return table.value(title);
}

bool isRelativeDateOperator(const QString &operatorKey)
{
    return relativeDateValues().contains(operatorKey);
}

QString relativeDateValueKey(const QString &operatorKey)
{
    // Empty for any key that is not one of the six relative operators.
    return relativeDateValues().value(operatorKey);
}

// A row stores the position in this list as its "Index", so the order must stay KB, MB, GB.
QStringList sizeUnits()
{
    return {QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")};
}

// Caption keys, not shown text; like the size units, the stored "Index" is a position in this
// list.
QStringList spanUnitKeys()
{
    return {QStringLiteral("DaysStr"), QStringLiteral("WeeksStr"), QStringLiteral("MonthsStr")};
}

// Built once and returned by reference.
const QList<int> &labelMenuOrder()
{
    static const QList<int> order {6, 7, 5, 2, 4, 3, 1};
    return order;
}

} // namespace smartrules
