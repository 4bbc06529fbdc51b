#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// One request to add files to the library, as every sender makes it and the
// import road reads it. It travels as the map of the "AddFilesToLibrary"
// notification, under the keys of importkey, so that senders and the
// receiver read one definition of it.
struct ImportRequest {
    static inline const QString kNotificationName = QStringLiteral("AddFilesToLibrary");

    QStringList paths;
    // The sources are removed once their records are saved ("CMD").
    bool cmd = false;
    // Into Documents even while Collections is selected.
    bool importToDocument = false;
    // The side-bar node to select after the save: a handle the road reads,
    // given as an opaque std::shared_ptr<void> to the node.
    std::optional<QVariant> lastSelectNode;
    // The folder or collection the documents go into: an object identifier.
    std::optional<QVariant> dbNode;
    std::optional<QString> newFolderName;
    // A new folder is made for the documents after the import.
    bool doNewFolderAction = false;
    // Tags every imported document gets; the import is then a flat one.
    std::optional<QStringList> newTags;

    static ImportRequest fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
    // Posts the request on the default notification centre.
    void post() const;
};
