#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The rule language of the smart-folder editor in one place: the fields a
// rule can test, in the order the field pop-up lists them, the caption of
// every operator, and which operators each field offers.
namespace smartrules {

// The editor type of a field: which value controls its rows carry.
enum EditorType : int {
    TextEditor = 0,
    FileTypeEditor = 1,
    DateEditor = 2,
    SizeEditor = 3,
    LabelEditor = 4,
    RatingEditor = 5,
    TagEditor = 6,
    AuthorEditor = 7,
    CollectionEditor = 8,
    SourceEditor = 9,
    ContentEditor = 11,
};

// One entry of the field pop-up; a separator has an empty value.
struct Field {
    QString title;
    QString value; // the key path a row of this field stores as "Left"
    EditorType type = TextEditor;

    bool isSeparator() const { return title == QLatin1StringView("-"); }
};

// The separator key of the field and operator tables.
inline constexpr QLatin1StringView kSeparator("-");

const QList<Field> &fieldTable();
// The editor type of a field title; the text editor for a title not in the table.
EditorType typeFromTitle(const QString &title);
// The stored key path of a field title; empty when there is none.
QString valueOfTitle(const QString &title);
// The key the field's caption is looked up by (one field's key keeps its
// old spelling).
QString captionKeyOfField(const QString &title);
// The field the "+" of a row adds after a row of `title`: the next one in
// the table, past separators, wrapping to the first.
QString fieldAfter(const QString &title);

// Every operator key with its caption in the user's language (the
// separator left out).
QHash<QString, QString> operatorCaptions();
// The operator key whose caption is `caption`; empty when none has it.
QString operatorOfCaption(const QString &caption);
// The operator keys a field offers, in pop-up order ("-" for a separator);
// empty for a field that offers none.
QStringList centerValueFormTitle(const QString &title);

// The date operators that name a span of their own and need no value.
bool isRelativeDateOperator(const QString &operatorKey);
// The value a relative date operator stores ({"IsToDay": YES} and the like).
QString relativeDateValueKey(const QString &operatorKey);
inline constexpr QLatin1StringView kInTheLast("ISINTHELAST");

// The units of a size rule, by "Index", and their factor in bytes.
QStringList sizeUnits();
// The units of an "is in the last" rule, by "Index" (caption keys).
QStringList spanUnitKeys();

// The colour labels of the label pop-up after "None", in menu order.
const QList<int> &labelMenuOrder();

} // namespace smartrules
