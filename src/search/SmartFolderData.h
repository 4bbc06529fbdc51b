#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// One rule of a smart folder as it is stored: the field's key path ("Left"),
// the operator key ("Center"), the value ("Right") and the field's caption
// ("Title"). A row is stored with its keys up to the first one missing.
struct SmartRowData {
    QString Left;
    QString Center;
    QVariant Right;
    QString Title;

    // Reads what the dictionary holds; values of another type count as missing.
    static SmartRowData fromVariant(const QVariant &row);
    QVariantMap toVariant() const;
    bool isContent() const { return Left == QLatin1StringView("content"); }
};

// The content half of a smart folder, handed to the content search:
// {"Operation": the folder's join, "Value": the values of its content rules}.
using SmartFolderContentQuery = QVariantMap;

// The stored rules of a smart folder: {"SmartData": rows, "Operation": YES
// when all rules must hold}. Kept as the root of a keyed archive in the
// smart-folder node's data.
struct SmartFolderData {
    QList<SmartRowData> SmartData;
    bool Operation = false; // a missing value counts as "any"

    static SmartFolderData fromVariant(const QVariantMap &data);
    QVariantMap toVariant() const;

    // The archive of toVariant(); empty with `error` set when it cannot be made.
    QByteArray archivedData(QString *error = nullptr) const;
    // False with `error` set when the bytes hold no readable archive of a
    // dictionary of rules.
    static bool fromArchivedData(const QByteArray &data, SmartFolderData *out, QString *error);

    SmartFolderContentQuery contentQuery() const;
    bool hasContentRules() const;
};
