#pragma once

#include "platform/objectstore/Model.h"
#include "platform/objectstore/RecordValues.h"
#include "platform/objectstore/Schema.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace platform::objectstore {

struct EntityLayout;

enum class RelationKind { ToOne, OneToMany, ManyToMany };

// A relationship resolved against the model: how it is stored and where its
// values live in a record.
struct RelationLayout {
    const RelationshipDescription *description = nullptr;
    RelationKind kind = RelationKind::ToOne;
    int slot = 0; // index among the entity's to-one or to-many slots
    const EntityLayout *destination = nullptr;
    const RelationLayout *inverse = nullptr; // the same relationship seen from `destination`
    schema::JoinTable join; // ManyToMany only
    QString name() const { return description->name; }
};

// An entity resolved against the model, with its properties numbered so
// that records hold their values by slot (see RecordValues).
struct EntityLayout {
    QString name;
    QByteArray nameUtf8;
    const EntityLayout *root = nullptr;
    int tableIndex = 0;
    QString table;
    QStringList kinds; // this entity and its sub-entities
    std::vector<const AttributeDescription *> attributes;
    ValueLayout valueLayout;
    RecordValues defaultValues;
    std::vector<std::unique_ptr<RelationLayout>> relations;
    std::vector<const RelationLayout *> toOnes;
    std::vector<const RelationLayout *> toManys;
    QHash<QString, int> attributeIndex;
    QHash<QString, const RelationLayout *> relationIndex;
    // Positions of the attributes and to-one columns in the table's row.
    std::vector<int> attributeColumns;
    std::vector<int> toOneColumns;
    // The slots of the attributes that have a folded column beside them.
    std::vector<int> foldedSlots;

    const RelationLayout *relation(const QString &key) const { return relationIndex.value(key); }
    int attribute(const QString &key) const { return attributeIndex.value(key, -1); }
    bool isKindOf(const EntityLayout *ancestor) const;
};

// One table: every column any entity stored in it has.
struct TableLayout {
    QString name;
    const EntityLayout *root = nullptr;
    QStringList columns; // "a_..." and "r_..." after pk and entity
    std::vector<AttributeType> types; // per column; to-one columns read as Integer64
    std::vector<bool> isToOne; // per column
    std::vector<const EntityLayout *> entities; // root and sub-entities
    // The folded columns the store writes beside the indexed strings; not
    // among `columns`, since no record reads them.
    struct FoldedColumn {
        QString column; // "f_..."
        QString source; // the "a_..." column it folds
    };
    std::vector<FoldedColumn> foldedColumns;
    const EntityLayout *entityNamed(const char *utf8, int size) const;
};

// The whole model resolved for storage.
class StoreLayout {
public:
    explicit StoreLayout(std::shared_ptr<const Model> model);

    const Model &model() const { return *model_; }
    std::shared_ptr<const Model> sharedModel() const { return model_; }
    const EntityLayout *entity(const QString &name) const { return byName_.value(name); }
    const std::vector<TableLayout> &tables() const { return tables_; }
    const TableLayout &table(int index) const { return tables_[size_t(index)]; }
    const std::vector<std::unique_ptr<EntityLayout>> &entities() const { return entities_; }
    // Every many-to-many join table, once.
    QStringList joinTables() const;

private:
    void buildEntity(EntityLayout &layout);
    void resolveRelations();
    void buildTables();

    std::shared_ptr<const Model> model_;
    std::vector<std::unique_ptr<EntityLayout>> entities_;
    QHash<QString, const EntityLayout *> byName_;
    std::vector<TableLayout> tables_;
};

} // namespace platform::objectstore
