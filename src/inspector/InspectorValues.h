#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QWItemData;

// One selected document as the inspector reads it: plain values, so what
// the inspector shows is worked out without widgets or a database.
struct InspectorItem {
    QString title;
    QString kindName;
    // Whether the record had its values at all; one without shows "--".
    bool hasMetadata = true;
    std::optional<qint64> fileSize;
    QDateTime dateCreated;
    QDateTime dateModified;
    QDateTime dateLastOpen;
    // The path the document came from.
    QString from;
    std::optional<QString> folderTitle;
    int rate = 0;
    int label = 0;
    QStringList tags;
    QStringList authors;
    QString comment;
};

// What kind of items are shown: the library's documents, or files inside
// the open SafeBox, which keep no rating, label, tags or description.
enum class InspectorKind { Library, SafeBox };

// Everything the inspector's fields show for a selection.
struct InspectorValues {
    int count = 0;
    QString fileName;
    QString fileNameToolTip;
    QString fileType;
    QString fileTypeToolTip;
    QString size;
    std::optional<QDateTime> dateCreated;
    std::optional<QDateTime> dateModified;
    QString lastOpened;
    QString from;
    QString folder;
    QString shortDate;
    int rating = 0;
    // 0 for none; 1 to 7 a colour label.
    int label = 0;
    QStringList tags;
    QStringList authors;
    QString description;
    // Several documents whose descriptions differ: the editor starts empty
    // and leaving it untouched must erase nothing.
    bool descriptionsDiffer = false;
    // Rating, label, authors, tags and description are shown and editable.
    bool editsDocuments = true;
    bool folderEnabled = true;
};

namespace inspector {

// The text shown for what has no value.
inline const QString kNoValue = QStringLiteral("--");

// "1023 bytes", "1.00 KB", "1.00 MB", "1.00 GB"; "--" for a size that is
// negative.
QString sizeText(qint64 bytes);
// The locale's short date and time, to the minute.
QString shortDateTimeFormat();
// A date and time in that format; "--" for none.
QString dateTimeText(const QDateTime &date);
// A day in the locale's one short format; "--" for none.
QString dayText(const QDateTime &date);

// What several items have in common, gathered one item at a time, so that
// a large selection is never held whole and can be read in steps.
class SharedValues {
public:
    void add(const InspectorItem &item);
    qint64 count() const { return count_; }
    // Whether the items still to come can change the tags or authors shown:
    // once none is shared, they need not be read.
    bool wantsTags() const { return count_ == 0 || !tags_.empty(); }
    bool wantsAuthors() const { return count_ == 0 || !authorsDiffer_; }
    // Once two collections differ, the rest need not be read.
    bool wantsFolder() const { return !folder_.differs; }
    // The several-items values (count and file name aside).
    void fillInto(InspectorValues &values, InspectorKind kind) const;

private:
    // One value all items agree on, until one differs.
    template<typename Value> struct Agreement {
        std::optional<Value> value;
        bool differs = false;
        void see(const Value &next)
        {
            if (differs)
                return;
            if (!value)
                value = next;
            else if (!(*value == next))
                differs = true;
        }
        std::optional<Value> agreed() const { return differs ? std::nullopt : value; }
    };
    struct SharedName {
        QString name;
        QString folded;
    };

    void keepSharedTags(const QStringList &names);
    const QString &folded(const QString &name);

    qint64 count_ = 0;
    long double sizeSum_ = 0;
    bool anySize_ = false;
    Agreement<int> rate_;
    Agreement<int> label_;
    Agreement<QString> comment_;
    Agreement<std::optional<QString>> folder_;
    // The first item's tags that every item so far carries, in its order.
    std::vector<SharedName> tags_;
    QStringList authors_;
    bool authorsDiffer_ = false;
    // Names repeat across a selection: each is folded once.
    QHash<QString, QString> folds_;
};

InspectorValues inspectorValues(const std::vector<InspectorItem> &items, InspectorKind kind);
// The values of several items gathered so far; none for none.
InspectorValues inspectorValues(const SharedValues &shared, InspectorKind kind);

// How much of an item is read: everything for one document; for several,
// only what a selection can share (size, rating, label, names, collection,
// description), unsorted, which is what a large selection costs.
enum class ItemDetail { Full, Shared };

// What a selection shares of a document's metadata.
struct SharedMetadata {
    qint64 fileSize = 0;
    int rate = 0;
    int label = 0;
    QString comment;
};

// What was read of a document together with other documents; what is none
// here is asked of its record.
struct ReadDocument {
    // Whether its metadata was read; `metadata` is then none when it has none.
    bool metadataRead = false;
    std::optional<SharedMetadata> metadata;
    // The names of its tags and authors that are not in the trash.
    std::optional<QStringList> tags;
    std::optional<QStringList> authors;
    // Whether its collection was read; `folderTitle` is then none for none.
    bool folderRead = false;
    std::optional<QString> folderTitle;
};

// The values of a browser item: its record's, or a SafeBox file's.
// `shared`, when given, says which names are still wanted; `read`, what was
// read of the document ahead of it (its metadata taken for Shared only).
InspectorItem inspectorItemOf(const QWItemData &item, ItemDetail detail = ItemDetail::Full,
    const SharedValues *shared = nullptr, const ReadDocument *read = nullptr);

} // namespace inspector
