#pragma once

#include <QDateTime>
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

InspectorValues inspectorValues(const std::vector<InspectorItem> &items, InspectorKind kind);

// "1023 bytes", "1.00 KB", "1.00 MB", "1.00 GB"; "--" for a size that is
// negative.
QString sizeText(qint64 bytes);
// A date and time in the locale's one short format; "--" for none.
QString dateTimeText(const QDateTime &date);
// A day in the locale's one short format; "--" for none.
QString dayText(const QDateTime &date);

// How much of an item is read: everything for one document; for several,
// only what a selection can share (size, rating, label, names,
// description), unsorted, which is what a large selection costs.
enum class ItemDetail { Full, Shared };

// The values of a browser item: its record's, or a SafeBox file's.
InspectorItem inspectorItemOf(const QWItemData &item, ItemDetail detail = ItemDetail::Full);

} // namespace inspector
