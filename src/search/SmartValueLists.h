#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The names and places a rule row offers, read from the library once per
// sheet: kinds, authors, tags, the collection tree and the document
// sources. Main thread (the main context).
class SmartValueLists {
public:
    // A collection or folder of the collection tree, in menu order.
    struct TreeNode {
        QString title;
        qint64 nodeID = 0;
        int type = 0; // 1 collection, 2 folder
        int depth = 0; // roots 0
    };
    // A document source: its title and the path it watches.
    struct Source {
        QString title;
        QString path;
    };

    QStringList kindNames();
    // Names in the browser's natural order (case ignored, digit runs by value).
    QStringList authorNames();
    // The tags out of the Trash, in the same order.
    QStringList tagNames();
    // The roots out of the Trash, each followed depth first by its descendants.
    QList<TreeNode> collectionTree();
    // The sources out of the Trash, by title.
    QList<Source> sources();

    // The value list a row of `title` is filled with, given its stored
    // value (null for a new row): {"List", "Index"} for kinds, {"List",
    // "Index", "Name"} for authors and tags, the stored value or 0 for
    // "Source", an invalid value for every other field.
    QVariant rightValueFromTitle(const QString &title, const QVariant &stored);

private:
    QVariantMap namesValue(const QStringList &names, const QVariant &stored);

    std::optional<QStringList> kindNames_;
    std::optional<QStringList> authorNames_;
    std::optional<QStringList> tagNames_;
    std::optional<QList<TreeNode>> collectionTree_;
    std::optional<QList<Source>> sources_;
};
