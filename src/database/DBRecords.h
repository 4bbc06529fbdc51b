/*
 * Declares the record classes that the object store instantiates for the library's entities.
 * DBRecord gives them typed getters and one setter over ManagedObject's key-value storage. It also
 * gives related and relatedSet, which cast relationship targets to a record class. Each subclass
 * accessor is a one-line call that names an attribute or relationship key, and that key must match
 * DBModel. The classes hold no fields of their own, so a getter returns whatever the store holds
 * at that moment. recordCast turns a shared pointer from the store into its record class.
 */
#pragma once

#include "platform/objectstore/ManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

// Shared read and write helpers of the library's record classes; values live
// in the store, the classes only name them.
class DBRecord : public platform::objectstore::ManagedObject {
protected:
    // Each getter converts the QVariant stored under `key`; a key that was never set gives the
    // type's empty value.
    QString stringValue(const QString &key) const;
    bool boolValue(const QString &key) const;
    // Reads through toLongLong. The int getters of subclasses narrow the result with int(), so a
    // stored value outside int's range does not come back as stored.
    qint64 integerValue(const QString &key) const;
    QDateTime dateValue(const QString &key) const;
    QByteArray dataValue(const QString &key) const;
    // A null string or data and an invalid date are stored as nil.
    void setValue(const QString &key, const QVariant &value);

    // The dynamic_cast yields null for a null target and for a target of any other class.
    template<typename Record> Record *related(const QString &key) const
    {
        return dynamic_cast<Record *>(objectForKey(key));
    }
    // Keeps the order that objectsForKey gives and skips members that are not Record, so the
    // result can be shorter than the relationship.
    template<typename Record> std::vector<Record *> relatedSet(const QString &key) const
    {
        std::vector<Record *> records;
        for (ManagedObject *object : objectsForKey(key)) {
            if (auto *record = dynamic_cast<Record *>(object))
                records.push_back(record);
        }
        return records;
    }
};

// A managed object as the record class of its entity, or null.
template<typename Record> std::shared_ptr<Record> recordCast(const platform::objectstore::ManagedObjectPtr &object)
{
    // Shares ownership with `object`. A null object, or one of another class, gives null.
    return std::dynamic_pointer_cast<Record>(object);
}

// Declared ahead because the record classes refer to one another; accessors that need the complete
// types are defined in DBRecords.cpp.
class DBFileInfo;
class DBTag;
class DBTagGroup;
class DBAuthor;
class DBRecent;
class DBFileInfoMetadata;

// One node of the library's tree: a collection, a folder or a smart folder.
class DBNode : public DBRecord {
public:
    // These are the values stored in "type". setType takes a plain int, so other values are not
    // refused.
    enum Type { Collection = 1, Folder = 2, SmartFolder = 3 };

    QString title() const { return stringValue(QStringLiteral("title")); }
    void setTitle(const QString &title) { setValue(QStringLiteral("title"), title); }
    // DataBaseEngine::createDBNode fills this from a hash of the new object's URI.
    qint64 nodeID() const { return integerValue(QStringLiteral("nodeID")); }
    void setNodeID(qint64 nodeID) { setValue(QStringLiteral("nodeID"), nodeID); }
    int type() const { return int(integerValue(QStringLiteral("type"))); }
    void setType(int type) { setValue(QStringLiteral("type"), type); }
    int sortID() const { return int(integerValue(QStringLiteral("sortID"))); }
    void setSortID(int sortID) { setValue(QStringLiteral("sortID"), sortID); }
    // Every trashed node is deleted at the next opening of the database by DataBaseEngine's purge.
    bool isTrash() const { return boolValue(QStringLiteral("isTrash")); }
    void setIsTrash(bool isTrash) { setValue(QStringLiteral("isTrash"), isTrash); }
    bool expand() const { return boolValue(QStringLiteral("expand")); }
    void setExpand(bool expand) { setValue(QStringLiteral("expand"), expand); }

    DBNode *parent() const { return related<DBNode>(QStringLiteral("parent")); }
    void setParent(DBNode *parent) { setObjectForKey(parent, QStringLiteral("parent")); }
    // In DBModel, deleting this node cascades to every child, and each child's children in turn.
    std::vector<DBNode *> children() const { return relatedSet<DBNode>(QStringLiteral("children")); }
    // Defined in DBRecords.cpp, because DBFileInfo is only forward-declared here.
    std::vector<DBFileInfo *> files() const;

    // "children" is the inverse of the child's "parent" in DBModel.
    void addChildrenObject(DBNode *child) { addObject(QStringLiteral("children"), child); }
    void addFilesObject(DBFileInfo *file);
};

// A node whose content is given by saved search rules.
class DBSmartFolder : public DBNode {
public:
    // Opaque saved rules; this class neither reads nor checks their bytes.
    QByteArray data() const { return dataValue(QStringLiteral("data")); }
    void setData(const QByteArray &data) { setValue(QStringLiteral("data"), data); }
};

// One document of the library or of a watched folder.
class DBFileInfo : public DBRecord {
public:
    QString title() const { return stringValue(QStringLiteral("title")); }
    void setTitle(const QString &title) { setValue(QStringLiteral("title"), title); }
    // A library document stores a path relative to the library folder; a document with isIndex set
    // stores an absolute one. DBHelper::CombinFileAbsolutePath resolves both cases.
    QString path() const { return stringValue(QStringLiteral("path")); }
    void setPath(const QString &path) { setValue(QStringLiteral("path"), path); }
    QString pathExtension() const { return stringValue(QStringLiteral("pathExtension")); }
    void setPathExtension(const QString &extension) { setValue(QStringLiteral("pathExtension"), extension); }
    // Always relative to the library folder, whatever isIndex says.
    QString thumbPath() const { return stringValue(QStringLiteral("thumbPath")); }
    void setThumbPath(const QString &thumbPath) { setValue(QStringLiteral("thumbPath"), thumbPath); }
    QString original() const { return stringValue(QStringLiteral("original")); }
    void setOriginal(const QString &original) { setValue(QStringLiteral("original"), original); }
    bool isShare() const { return boolValue(QStringLiteral("isShare")); }
    void setIsShare(bool value) { setValue(QStringLiteral("isShare"), value); }
    bool isEncrypt() const { return boolValue(QStringLiteral("isEncrypt")); }
    void setIsEncrypt(bool value) { setValue(QStringLiteral("isEncrypt"), value); }
    bool isRecord() const { return boolValue(QStringLiteral("isRecord")); }
    void setIsRecord(bool value) { setValue(QStringLiteral("isRecord"), value); }
    bool isLost() const { return boolValue(QStringLiteral("isLost")); }
    void setIsLost(bool value) { setValue(QStringLiteral("isLost"), value); }
    // A document is purged at opening only when both isTrash and isNeedDelete are set; isTrash
    // alone keeps it in the store.
    bool isTrash() const { return boolValue(QStringLiteral("isTrash")); }
    void setIsTrash(bool value) { setValue(QStringLiteral("isTrash"), value); }
    bool isNeedDelete() const { return boolValue(QStringLiteral("isNeedDelete")); }
    void setIsNeedDelete(bool value) { setValue(QStringLiteral("isNeedDelete"), value); }
    // Decides how path is read: as absolute when true, and joined to the library folder when
    // false.
    bool isIndex() const { return boolValue(QStringLiteral("isIndex")); }
    void setIsIndex(bool value) { setValue(QStringLiteral("isIndex"), value); }

    // Deleting the node only clears this link, because DBModel uses Nullify for files.
    DBNode *node() const { return related<DBNode>(QStringLiteral("node")); }
    void setNode(DBNode *node) { setObjectForKey(node, QStringLiteral("node")); }
    DBRecent *recent() const;
    void setRecent(DBRecent *recent);
    // Deleting the document cascades to this record, and to its document-index and folder-metadata
    // records.
    DBFileInfoMetadata *metadata() const;
    void setMetadata(DBFileInfoMetadata *metadata);
    // Includes trashed tags; DBHelper::fileTagsOf filters them out before anything is written to
    // the file.
    std::vector<DBTag *> tags() const;
    std::vector<DBAuthor *> authors() const;

    // The inverse DBTag::fileInfos is declared in DBModel. A tag added to a document shows up
    // there, and is removed the same way.
    void addTagsObject(DBTag *tag);
    void removeTagsObject(DBTag *tag);
    void addAuthorsObject(DBAuthor *author);
    void removeAuthorsObject(DBAuthor *author);
};

// The dates and descriptive values of one document.
class DBFileInfoMetadata : public DBRecord {
public:
    QString comment() const { return stringValue(QStringLiteral("comment")); }
    void setComment(const QString &comment) { setValue(QStringLiteral("comment"), comment); }
    // Each date is stored as a Date attribute; an invalid QDateTime reads back for a date never
    // set.
    QDateTime dateCreated() const { return dateValue(QStringLiteral("dateCreated")); }
    void setDateCreated(const QDateTime &date) { setValue(QStringLiteral("dateCreated"), date); }
    QDateTime dateModified() const { return dateValue(QStringLiteral("dateModified")); }
    void setDateModified(const QDateTime &date) { setValue(QStringLiteral("dateModified"), date); }
    QDateTime dateImported() const { return dateValue(QStringLiteral("dateImported")); }
    void setDateImported(const QDateTime &date) { setValue(QStringLiteral("dateImported"), date); }
    QDateTime dateLastOpen() const { return dateValue(QStringLiteral("dateLastOpen")); }
    void setDateLastOpen(const QDateTime &date) { setValue(QStringLiteral("dateLastOpen"), date); }
    // Stored as a 64-bit integer, so sizes beyond 2 GiB are kept whole.
    qint64 fileSize() const { return integerValue(QStringLiteral("fileSize")); }
    void setFileSize(qint64 size) { setValue(QStringLiteral("fileSize"), size); }
    // 32-bit in DBModel, and narrowed from the qint64 read by int().
    int rate() const { return int(integerValue(QStringLiteral("rate"))); }
    void setRate(int rate) { setValue(QStringLiteral("rate"), rate); }
    int label() const { return int(integerValue(QStringLiteral("label"))); }
    void setLabel(int label) { setValue(QStringLiteral("label"), label); }
    QString from() const { return stringValue(QStringLiteral("from")); }
    void setFrom(const QString &from) { setValue(QStringLiteral("from"), from); }

    // Inverse of DBFileInfo::metadata.
    DBFileInfo *fileInfo() const { return related<DBFileInfo>(QStringLiteral("fileInfo")); }
    void setFileInfo(DBFileInfo *fileInfo) { setObjectForKey(fileInfo, QStringLiteral("fileInfo")); }
};

// A tag that documents carry.
class DBTag : public DBRecord {
public:
    // Indexed in DBModel. createTagByContext checks a new name with tagrule::checkNew, but setName
    // stores any string as given.
    QString name() const { return stringValue(QStringLiteral("name")); }
    void setName(const QString &name) { setValue(QStringLiteral("name"), name); }
    int tagID() const { return int(integerValue(QStringLiteral("tagID"))); }
    void setTagID(int tagID) { setValue(QStringLiteral("tagID"), tagID); }
    int sortID() const { return int(integerValue(QStringLiteral("sortID"))); }
    void setSortID(int sortID) { setValue(QStringLiteral("sortID"), sortID); }
    // Trashed tags are purged at the next opening and are never written into files.
    bool isTrash() const { return boolValue(QStringLiteral("isTrash")); }
    void setIsTrash(bool value) { setValue(QStringLiteral("isTrash"), value); }

    DBTagGroup *group() const;
    void setGroup(DBTagGroup *group);
    // The documents carrying this tag, in the order relatedSet returns them.
    std::vector<DBFileInfo *> fileInfos() const { return relatedSet<DBFileInfo>(QStringLiteral("fileInfos")); }

    // Edits the same link as DBFileInfo::addTagsObject, seen from the tag's side.
    void addFileInfosObject(DBFileInfo *fileInfo) { addObject(QStringLiteral("fileInfos"), fileInfo); }
    void removeFileInfosObject(DBFileInfo *fileInfo) { removeObject(QStringLiteral("fileInfos"), fileInfo); }
};

// A named group of tags in the side bar.
class DBTagGroup : public DBRecord {
public:
    QString name() const { return stringValue(QStringLiteral("name")); }
    void setName(const QString &name) { setValue(QStringLiteral("name"), name); }
    int sortID() const { return int(integerValue(QStringLiteral("sortID"))); }
    void setSortID(int sortID) { setValue(QStringLiteral("sortID"), sortID); }
    bool expand() const { return boolValue(QStringLiteral("expand")); }
    void setExpand(bool expand) { setValue(QStringLiteral("expand"), expand); }
    // Trashed groups are purged at the next opening. Their tags stay, with a null group, since the
    // link only nullifies.
    bool isTrash() const { return boolValue(QStringLiteral("isTrash")); }
    void setIsTrash(bool value) { setValue(QStringLiteral("isTrash"), value); }

    // Members of this group; DBTag::setGroup moves a tag between groups.
    std::vector<DBTag *> tags() const { return relatedSet<DBTag>(QStringLiteral("tags")); }
};

// An author named by documents.
class DBAuthor : public DBRecord {
public:
    // Indexed in DBModel; createAuthorByContext stores the name unchecked.
    QString name() const { return stringValue(QStringLiteral("name")); }
    void setName(const QString &name) { setValue(QStringLiteral("name"), name); }
    int authorID() const { return int(integerValue(QStringLiteral("authorID"))); }
    void setAuthorID(int authorID) { setValue(QStringLiteral("authorID"), authorID); }
    // The purge does not cover authors, so a trashed author stays in the store.
    bool isTrash() const { return boolValue(QStringLiteral("isTrash")); }
    void setIsTrash(bool value) { setValue(QStringLiteral("isTrash"), value); }

    std::vector<DBFileInfo *> fileInfos() const { return relatedSet<DBFileInfo>(QStringLiteral("fileInfos")); }
};

// One batch of documents added together, listed under Recent.
class DBRecent : public DBRecord {
public:
    // The time the batch was recorded.
    QDateTime date() const { return dateValue(QStringLiteral("date")); }
    void setDate(const QDateTime &date) { setValue(QStringLiteral("date"), date); }
    int type() const { return int(integerValue(QStringLiteral("type"))); }
    void setType(int type) { setValue(QStringLiteral("type"), type); }

    // The documents of the batch, the inverse of DBFileInfo::recent.
    std::vector<DBFileInfo *> fileInfos() const { return relatedSet<DBFileInfo>(QStringLiteral("fileInfos")); }
};

// One favourite entry of the library side bar, naming a record by its URI.
class DBFavorite : public DBRecord {
public:
    // Only these two values are named; dataType stores any int.
    enum DataType { NodeData = 2, TagData = 4 };

    int dataType() const { return int(integerValue(QStringLiteral("dataType"))); }
    void setDataType(int dataType) { setValue(QStringLiteral("dataType"), dataType); }
    // The favourite's target as a URI string, with no relationship to it.
    QString dataURI() const { return stringValue(QStringLiteral("dataURI")); }
    void setDataURI(const QString &uri) { setValue(QStringLiteral("dataURI"), uri); }
    int sortID() const { return int(integerValue(QStringLiteral("sortID"))); }
    void setSortID(int sortID) { setValue(QStringLiteral("sortID"), sortID); }
    // Favourites are purged at opening on this flag alone; they have no trash flag.
    bool isNeedDelete() const { return boolValue(QStringLiteral("isNeedDelete")); }
    void setIsNeedDelete(bool value) { setValue(QStringLiteral("isNeedDelete"), value); }
};

// A watched folder or a document source.
class DBIndexFolder : public DBRecord {
public:
    // Indexed in DBModel, like DBFileInfo's path.
    QString path() const { return stringValue(QStringLiteral("path")); }
    void setPath(const QString &path) { setValue(QStringLiteral("path"), path); }
    QString title() const { return stringValue(QStringLiteral("title")); }
    void setTitle(const QString &title) { setValue(QStringLiteral("title"), title); }
    // A string here, unlike DBNode's integer type.
    QString type() const { return stringValue(QStringLiteral("type")); }
    void setType(const QString &type) { setValue(QStringLiteral("type"), type); }
    // Opaque bytes, neither read nor checked by this class.
    QByteArray data() const { return dataValue(QStringLiteral("data")); }
    void setData(const QByteArray &data) { setValue(QStringLiteral("data"), data); }
    bool isLost() const { return boolValue(QStringLiteral("isLost")); }
    void setIsLost(bool value) { setValue(QStringLiteral("isLost"), value); }
    // Trashed watched folders are purged at the next opening.
    bool isTrash() const { return boolValue(QStringLiteral("isTrash")); }
    void setIsTrash(bool value) { setValue(QStringLiteral("isTrash"), value); }
};
