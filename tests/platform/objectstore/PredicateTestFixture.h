/*
 * Holds one small library model twice over, as in-memory records and as SQLite rows, so a test can
 * run the same predicate against both and compare the results. The test builds records with
 * Library::add, joins them with link and sets attributes with set, then calls store once to write
 * every record as rows. Tables are created in the constructor from the model through the schema
 * naming helpers, so their column names match what the predicate SQL expects. FixtureObject
 * answers key lookups the way a managed object would, with relationship values returned as object
 * handles, and objectsOf gives the in-memory side of each comparison.
 */
#pragma once

#include "platform/objectstore/Model.h"
#include "platform/objectstore/ObjectID.h"
#include "platform/objectstore/PredicateSql.h"
#include "platform/objectstore/Schema.h"
#include "platform/objectstore/TextFolding.h"

#include <QDateTime>
#include <QMap>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <deque>
#include <set>

// A small library (documents, folders, tags, authors, metadata) held twice:
// as in-memory objects and as rows of an SQLite database laid out by the
// store's naming rules, so that one predicate can be run by both back ends.
namespace predicatetest {

using namespace platform::objectstore;

inline AttributeDescription attribute(const QString &name, AttributeType type)
{
    // The empty braces leave the default value unset, and false leaves the attribute unindexed.
    return AttributeDescription {name, type, {}, false};
}

// Indexed as the library indexes them, so that the SQL back end may pick
// their rows through the index.
inline AttributeDescription indexedAttribute(const QString &name, AttributeType type)
{
    return AttributeDescription {name, type, {}, true};
}

inline RelationshipDescription relationship(
    const QString &name, const QString &destination, const QString &inverse, bool toMany)
{
    return RelationshipDescription {name, destination, inverse, toMany, DeleteRule::Nullify};
}

inline Model libraryModel()
{
    using T = AttributeType;
    // DBFolderNode names DBNode as its parent, so it inherits DBNode's attributes and
    // relationships; every relationship here names its inverse on the destination entity.
    Model model(QStringLiteral("PredicateTest"), 1);
    EntityDescription fileInfo {QStringLiteral("DBFileInfo"), {},
        {attribute("title", T::String), attribute("path", T::String), attribute("pathExtension", T::String),
            indexedAttribute("isTrash", T::Boolean), attribute("isIndex", T::Boolean), attribute("data", T::Binary)},
        {relationship("node", "DBNode", "files", false), relationship("tags", "DBTag", "fileInfos", true),
            relationship("authors", "DBAuthor", "fileInfos", true),
            relationship("metadata", "DBFileMetadata", "fileInfo", false)}};
    EntityDescription node {QStringLiteral("DBNode"), {},
        {attribute("title", T::String), indexedAttribute("nodeID", T::Integer64), attribute("type", T::Integer16),
            attribute("isTrash", T::Boolean)},
        {relationship("files", "DBFileInfo", "node", true), relationship("parent", "DBNode", "children", false),
            relationship("children", "DBNode", "parent", true)}};
    EntityDescription folder {
        QStringLiteral("DBFolderNode"), QStringLiteral("DBNode"), {attribute("watchPath", T::String)}, {}};
    EntityDescription tag {QStringLiteral("DBTag"), {},
        {indexedAttribute("name", T::String), attribute("isTrash", T::Boolean)},
        {relationship("fileInfos", "DBFileInfo", "tags", true)}};
    EntityDescription author {QStringLiteral("DBAuthor"), {}, {attribute("name", T::String)},
        {relationship("fileInfos", "DBFileInfo", "authors", true)}};
    EntityDescription metadata {QStringLiteral("DBFileMetadata"), {},
        {attribute("fileSize", T::Double), attribute("label", T::Integer16), attribute("comment", T::String),
            attribute("dateCreated", T::Date)},
        {relationship("fileInfo", "DBFileInfo", "metadata", false)}};
    // Adds each description in turn; model_.validate() in the Library constructor checks the
    // finished model, including relationship destinations that are added later in this list.
    for (EntityDescription *e : {&fileInfo, &node, &folder, &tag, &author, &metadata})
        model.addEntity(*e);
    return model;
}

// A record with keys, standing in for a managed object.
class FixtureObject : public KeyValueObject {
public:
    FixtureObject(QString entity, qint64 pk)
        : entity_(std::move(entity))
        , pk_(pk)
    {
    }

    // Checks to-one relationships first, then to-many, then plain values, so a key missing from
    // all three gives an invalid QVariant, which reads as nil.
    QVariant valueForKey(const QString &key) const override
    {
        if (toOne_.contains(key))
            return QVariant::fromValue(ObjectHandle {toOne_.value(key)});
        if (toMany_.contains(key)) {
            QVariantList handles;
            // Each member becomes its own handle, so a to-many value is a QVariantList of
            // ObjectHandle in link order.
            for (const FixtureObject *object : toMany_.value(key))
                handles.append(QVariant::fromValue(ObjectHandle {object}));
            return handles;
        }
        return values_.value(key);
    }
    QString entityName() const override { return entity_; }
    // The ObjectID is built from the fixed store name, the entity and pk, so two records compare
    // equal only if both entity and pk match.
    ObjectID objectID() const override { return ObjectID {QStringLiteral("store"), entity_, pk_}; }

    qint64 pk() const { return pk_; }
    // Returns the record itself so that attribute settings can be chained after add().
    FixtureObject &set(const QString &key, const QVariant &value)
    {
        values_.insert(key, value);
        return *this;
    }

    // Public so that Library can read them when writing rows and fill in relationships in link().
    QVariantMap values_;
    QMap<QString, const FixtureObject *> toOne_;
    QMap<QString, QList<const FixtureObject *>> toMany_;

private:
    QString entity_;
    qint64 pk_;
};

class Library {
public:
    Library()
        : model_(libraryModel())
    {
        // validate() returns an empty string when the model is consistent, so any other text fails
        // the test and shows the problem.
        EXPECT_EQ(model_.validate(), QString());
        EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        // Registers the predicate SQL's functions on this connection before any query runs against
        // it.
        EXPECT_TRUE(registerSqlFunctions(db_));
        createTables();
    }
    ~Library() { sqlite3_close(db_); }

    const Model &model() const { return model_; }
    sqlite3 *db() const { return db_; }

    // A new record whose to-many relationships are empty lists, as a managed
    // object's are.
    FixtureObject &add(const QString &entity)
    {
        // pk is one more than the number of records so far, so the first record gets 1 and pks
        // stay unique across all entities; a deque keeps earlier records in place on emplace_back,
        // which the pointers kept by link() rely on.
        FixtureObject &object = objects_.emplace_back(entity, qint64(objects_.size() + 1));
        // Walks from the entity up through its parents, so inherited to-many relationships also
        // start out empty.
        for (const EntityDescription *e = model_.entity(entity); e; e = model_.entity(e->parent)) {
            for (const RelationshipDescription &r : e->relationships) {
                // operator[] inserts an empty list, so valueForKey returns an empty QVariantList
                // rather than an invalid value.
                if (r.toMany)
                    object.toMany_[r.name];
            }
        }
        return object;
    }

    // Sets a to-one relationship and its inverse.
    void link(FixtureObject &owner, const QString &key, FixtureObject &destination)
    {
        // The lookup goes through the owner's entity, and the inverse is then found on the
        // destination entity.
        const RelationshipDescription *r = model_.relationship(owner.entityName(), key);
        const RelationshipDescription *inverse = model_.relationship(r->destination, r->inverse);
        // Either side may be to-many: a to-many side appends to its list and a to-one side
        // replaces the pointer.
        if (r->toMany)
            owner.toMany_[key].append(&destination);
        else
            owner.toOne_[key] = &destination;
        if (inverse->toMany)
            destination.toMany_[r->inverse].append(&owner);
        else
            destination.toOne_[r->inverse] = &owner;
    }

    // Writes every object as a row (and its join rows) by the schema rules.
    void store()
    {
        // Rows go out in creation order; the tables have no foreign key constraints, so a row may
        // point at a pk inserted later.
        for (const FixtureObject &object : objects_)
            insertRow(object);
    }

    std::vector<const FixtureObject *> objectsOf(const QString &entity) const
    {
        std::vector<const FixtureObject *> result;
        for (const FixtureObject &object : objects_) {
            // isKindOf counts sub-entities, so asking for DBNode also returns DBFolderNode
            // records.
            if (model_.isKindOf(object.entityName(), entity))
                result.push_back(&object);
        }
        return result;
    }

private:
    static QString sqlType(AttributeType type)
    {
        switch (type) {
        case AttributeType::String:
            return "TEXT";
        case AttributeType::Boolean:
            // Booleans default to 0, so a flag that was never set reads as false in SQL, the same
            // as on the object side.
            return "INTEGER NOT NULL DEFAULT 0";
        case AttributeType::Double:
        case AttributeType::Date:
            // Dates are stored as REAL seconds, the form bindValue writes.
            return "REAL";
        case AttributeType::Binary:
            return "BLOB";
        default:
            // Every integer width (Integer16, Integer32, Integer64) falls through to INTEGER.
            return "INTEGER";
        }
    }

    void exec(const QString &sql)
    {
        char *message = nullptr;
        // ASSERT_EQ only returns from exec, so a failed statement fails the test but does not stop
        // the constructor.
        ASSERT_EQ(sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message), SQLITE_OK)
            << message << " in " << sql.toStdString();
    }

    void createTables()
    {
        // Columns are collected per table name, so entities that tableName maps to the same table
        // add their columns to one list, and the entity column tells their rows apart.
        QMap<QString, QStringList> columns;
        // A set, because both ends of a many-to-many relationship lead to the same join table and
        // it must be created only once.
        QSet<QString> joinTables;
        for (const EntityDescription &entity : model_.entities()) {
            QStringList &list = columns[schema::tableName(model_, entity.name)];
            for (const AttributeDescription &a : entity.attributes) {
                list.append(schema::attributeColumn(a.name) + ' ' + sqlType(a.type));
                // Attributes with a folded form get a second TEXT column, which insertRow fills
                // with the folded text.
                if (schema::hasFoldedColumn(a))
                    list.append(schema::foldedColumn(a.name) + " TEXT");
            }
            for (const RelationshipDescription &r : entity.relationships) {
                // A to-one relationship is an INTEGER column holding the destination's pk; a
                // one-to-many side gets no column, because the inverse to-one column already
                // stores the link.
                if (!r.toMany)
                    list.append(schema::toOneColumn(r.name) + " INTEGER");
                else if (schema::isManyToMany(model_, entity.name, r))
                    joinTables.insert(schema::joinTable(model_, entity.name, r).table);
            }
        }
        for (auto it = columns.begin(); it != columns.end(); ++it)
            exec(QString("CREATE TABLE %1 (pk INTEGER PRIMARY KEY, entity TEXT NOT NULL, %2)")
                     .arg(it.key(), it.value().join(", ")));
        for (const QString &table : joinTables)
            exec(QString("CREATE TABLE %1 (src INTEGER NOT NULL, dst INTEGER NOT NULL)").arg(table));
    }

    void insertRow(const FixtureObject &object)
    {
        // Only keys the test set are written; the rest get NULL or, for booleans, the column
        // default 0.
        QStringList names {"pk", "entity"};
        QVariantList values {object.pk(), object.entityName()};
        for (auto it = object.values_.begin(); it != object.values_.end(); ++it) {
            names.append(schema::attributeColumn(it.key()));
            values.append(it.value());
            const AttributeDescription *attribute = model_.attribute(object.entityName(), it.key());
            // The folded column is written only for a valid value, so a nil attribute leaves both
            // columns NULL.
            if (attribute && schema::hasFoldedColumn(*attribute) && it.value().isValid()) {
                names.append(schema::foldedColumn(it.key()));
                values.append(textfolding::fold(it.value().toString(), schema::foldedColumnFlags()));
            }
        }
        for (auto it = object.toOne_.begin(); it != object.toOne_.end(); ++it) {
            names.append(schema::toOneColumn(it.key()));
            // Writes the destination's pk; link() stored the inverse on the destination too, so
            // both ends of a one-to-one relationship get their column.
            values.append(it.value()->pk());
        }
        insert(schema::tableName(model_, object.entityName()), names, values);
        for (auto it = object.toMany_.begin(); it != object.toMany_.end(); ++it) {
            const RelationshipDescription *r = model_.relationship(object.entityName(), it.key());
            // Only many-to-many relationships have join rows; one-to-many links are already held
            // in the other side's to-one column.
            if (!schema::isManyToMany(model_, object.entityName(), *r))
                continue;
            const schema::JoinTable join = schema::joinTable(model_, object.entityName(), *r);
            // Only the side the schema marks as source writes join rows, so each pair is stored
            // once; for a file with one tag, the file writes (file pk, tag pk) and the tag's own
            // list is skipped.
            if (!join.ownerIsSource)
                continue;
            for (const FixtureObject *other : it.value())
                insert(join.table, {"src", "dst"}, {object.pk(), other->pk()});
        }
    }

    void insert(const QString &table, const QStringList &names, const QVariantList &values)
    {
        QStringList marks;
        // One placeholder per column name, so names and values must line up one to one.
        for (qsizetype i = 0; i < names.size(); ++i)
            marks.append("?");
        const QByteArray sql
            = QString("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(", "), marks.join(", ")).toUtf8();
        sqlite3_stmt *statement = nullptr;
        // On a prepare failure the ASSERT leaves insert before anything is bound or stepped.
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql.constData(), -1, &statement, nullptr), SQLITE_OK) << sql.constData();
        for (qsizetype i = 0; i < values.size(); ++i)
            bindValue(statement, int(i + 1), values[i]);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
    }

public:
    // Binds a value as the store binds it (dates as seconds since 2001).
    static void bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
    {
        // Booleans and the integer types fall to the default case and are bound as int64, so true
        // is stored as 1.
        switch (value.typeId()) {
        case QMetaType::UnknownType:
            sqlite3_bind_null(statement, index);
            break;
        case QMetaType::QString: {
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local
            // QByteArray is freed when this case ends.
            sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Double:
            sqlite3_bind_double(statement, index, value.toDouble());
            break;
        case QMetaType::QDateTime:
            sqlite3_bind_double(
                statement, index, double(value.toDateTime().toMSecsSinceEpoch() - 978307200000LL) / 1000.0);
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            sqlite3_bind_int64(statement, index, value.toLongLong());
        }
    }

private:
    Model model_;
    sqlite3 *db_ = nullptr;
    // A deque, so records never move and the pointers held in toOne_ and toMany_ stay valid.
    std::deque<FixtureObject> objects_;
};

} // namespace predicatetest
