/*
 * Builds the library's object-store schema once and shares it. Small factories turn a Latin-1 name
 * into an attribute or relationship description. makeModel declares twelve entities with their
 * attributes, relationships, delete rules and key pairs. addRecordClasses then ties ten of those
 * entity names to the record classes that the store instantiates. DBDocumentIndex and
 * DBIndexFolderMetadata get no factory here. DBModel hands every caller the same immutable model.
 */
#include "database/DBModel.h"

#include "database/DBRecords.h"

using namespace platform::objectstore;

namespace {

// Version number the model is created with, next to its name "DBModel".
constexpr int modelVersion = 1;

AttributeDescription string(const char *name, bool indexed = false)
{
    // The description fields are, in order: name, type, default value and indexed flag. Strings
    // get an empty QVariant as their default.
    return {QString::fromLatin1(name), AttributeType::String, {}, indexed};
}

AttributeDescription boolean(const char *name, bool indexed = false)
{
    // Booleans are the only helper with a fixed default, false; the other helpers leave it empty
    // unless the caller passes one.
    return {QString::fromLatin1(name), AttributeType::Boolean, false, indexed};
}

AttributeDescription integer(const char *name, QVariant defaultValue = {})
{
    return {QString::fromLatin1(name), AttributeType::Integer32, std::move(defaultValue), false};
}

AttributeDescription integer64(const char *name, QVariant defaultValue = {}, bool indexed = false)
{
    // The only helper that takes both a default and an indexed flag; nodeID, skDocumentID,
    // folderID and uuid use it to be indexed.
    return {QString::fromLatin1(name), AttributeType::Integer64, std::move(defaultValue), indexed};
}

AttributeDescription date(const char *name)
{
    return {QString::fromLatin1(name), AttributeType::Date, {}, false};
}

AttributeDescription binary(const char *name)
{
    return {QString::fromLatin1(name), AttributeType::Binary, {}, false};
}

RelationshipDescription toOne(
    const char *name, const char *destination, const char *inverse, DeleteRule rule = DeleteRule::Nullify)
{
    // The fourth field is false for to-one and true in toMany. When no rule is given, both helpers
    // use Nullify.
    return {QString::fromLatin1(name), QString::fromLatin1(destination), QString::fromLatin1(inverse), false, rule};
}

RelationshipDescription toMany(
    const char *name, const char *destination, const char *inverse, DeleteRule rule = DeleteRule::Nullify)
{
    return {QString::fromLatin1(name), QString::fromLatin1(destination), QString::fromLatin1(inverse), true, rule};
}

template<typename Record> void addRecordClass(Model &model, const char *entity)
{
    // Each call of the factory makes a fresh, empty object of the record class whenever the store
    // needs one for this entity name.
    model.setObjectFactory(QString::fromLatin1(entity), [] { return std::make_shared<Record>(); });
}

void addRecordClasses(Model &model)
{
    addRecordClass<DBNode>(model, "DBNode");
    addRecordClass<DBSmartFolder>(model, "DBSmartFolder");
    addRecordClass<DBFileInfo>(model, "DBFileInfo");
    addRecordClass<DBFileInfoMetadata>(model, "DBFileInfoMetadata");
    addRecordClass<DBIndexFolder>(model, "DBIndexFolder");
    addRecordClass<DBTag>(model, "DBTag");
    addRecordClass<DBTagGroup>(model, "DBTagGroup");
    addRecordClass<DBAuthor>(model, "DBAuthor");
    addRecordClass<DBRecent>(model, "DBRecent");
    addRecordClass<DBFavorite>(model, "DBFavorite");
}

// Delete rules: a purged document takes its metadata and index records with
// it, a purged folder its sub-folders; everything else only lets go.
std::shared_ptr<Model> makeModel()
{
    auto model = std::make_shared<Model>(QStringLiteral("DBModel"), modelVersion);
    // nodeID and isTrash are indexed. Deleting a node cascades down the children relationship,
    // while its files only lose their node link.
    model->addEntity({QStringLiteral("DBNode"), {},
        {string("title"), integer64("nodeID", {}, true), integer("type"), integer("sortID"), boolean("isTrash", true),
            boolean("expand")},
        {toOne("parent", "DBNode", "children"), toMany("children", "DBNode", "parent", DeleteRule::Cascade),
            toMany("files", "DBFileInfo", "node")}});
    // Its second field names DBNode, where every other entity leaves it empty. This matches
    // DBSmartFolder deriving from DBNode among the record classes, and only the binary data
    // attribute is added.
    model->addEntity({QStringLiteral("DBSmartFolder"), QStringLiteral("DBNode"), {binary("data")}, {}});
    // The trailing key pairs are isTrash with node and isTrash with isNeedDelete. The second pair
    // is exactly what the opening purge filters documents on.
    model->addEntity({QStringLiteral("DBFileInfo"), {},
        {string("title"), string("path", true), string("pathExtension"), string("thumbPath"), string("original"),
            boolean("isShare"), boolean("isEncrypt"), boolean("isRecord"), boolean("isLost"), boolean("isTrash", true),
            boolean("isNeedDelete"), boolean("isIndex")},
        {toOne("node", "DBNode", "files"), toOne("recent", "DBRecent", "fileInfos"),
            toOne("metadata", "DBFileInfoMetadata", "fileInfo", DeleteRule::Cascade),
            toMany("tags", "DBTag", "fileInfos"), toMany("authors", "DBAuthor", "fileInfos"),
            toOne("documentIndex", "DBDocumentIndex", "fileInfo", DeleteRule::Cascade),
            toOne("indexFolderMetadata", "DBIndexFolderMetadata", "fileInfo", DeleteRule::Cascade)},
        {{QStringLiteral("isTrash"), QStringLiteral("node")},
            {QStringLiteral("isTrash"), QStringLiteral("isNeedDelete")}}});
    // fileSize is 64-bit, while rate and label are 32-bit integers. No attribute here is indexed,
    // as fetches reach metadata through its document.
    model->addEntity({QStringLiteral("DBFileInfoMetadata"), {},
        {string("comment"), date("dateCreated"), date("dateModified"), date("dateImported"), date("dateLastOpen"),
            integer64("fileSize"), integer("rate"), integer("label"), string("from")},
        {toOne("fileInfo", "DBFileInfo", "metadata")}});
    // skDocumentID defaults to -1; it is the only integer attribute in the model with a non-empty
    // default.
    model->addEntity({QStringLiteral("DBDocumentIndex"), {}, {integer64("skDocumentID", -1, true)},
        {toOne("fileInfo", "DBFileInfo", "documentIndex")}});
    // Watched folders have no relationships in this model, so they are not linked to their
    // documents' records.
    model->addEntity({QStringLiteral("DBIndexFolder"), {},
        {string("path", true), string("title"), string("type"), binary("data"), boolean("isLost"),
            boolean("isTrash", true)},
        {}});
    model->addEntity(
        {QStringLiteral("DBIndexFolderMetadata"), {}, {integer64("folderID", {}, true), integer64("uuid", {}, true)},
            {toOne("fileInfo", "DBFileInfo", "indexFolderMetadata")}});
    model->addEntity({QStringLiteral("DBTag"), {},
        {string("name", true), integer("tagID"), integer("sortID"), boolean("isTrash", true)},
        {toOne("group", "DBTagGroup", "tags"), toMany("fileInfos", "DBFileInfo", "tags")}});
    model->addEntity({QStringLiteral("DBTagGroup"), {},
        {string("name"), integer("sortID"), boolean("expand"), boolean("isTrash", true)},
        {toMany("tags", "DBTag", "group")}});
    // Unlike nodes, documents, watched folders, tags and tag groups, an author's isTrash is not
    // indexed.
    model->addEntity({QStringLiteral("DBAuthor"), {}, {string("name", true), integer("authorID"), boolean("isTrash")},
        {toMany("fileInfos", "DBFileInfo", "authors")}});
    model->addEntity({QStringLiteral("DBRecent"), {}, {date("date"), integer("type")},
        {toMany("fileInfos", "DBFileInfo", "recent")}});
    // A favourite names its target only by a URI string, with no relationship. Deleting the target
    // therefore leaves the favourite in place.
    model->addEntity({QStringLiteral("DBFavorite"), {},
        {integer("dataType"), string("dataURI"), integer("sortID"), boolean("isNeedDelete", true)}, {}});
    addRecordClasses(*model);
    return model;
}

} // namespace

std::shared_ptr<const Model> DBModel()
{
    // The function-local static builds the model on the first call, even with concurrent first
    // callers. After that, every call shares the same const model.
    static const std::shared_ptr<const Model> model = makeModel();
    return model;
}
