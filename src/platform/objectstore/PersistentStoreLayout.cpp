/*
 * Resolves a Model into the layout the store reads and writes. Each entity gets numbered attribute
 * slots, separate to-one and to-many relation slots, stored default values and the slots that need
 * a folded column. All entities that share a root share one table, whose columns are the union of
 * theirs. The constructor's order matters: every layout and its name entry exists before any is
 * built, inverses are linked only once every entity's relations exist, and tables come last.
 * Layouts are held by unique_ptr, so the raw pointers kept in byName_, relations and tables do not
 * move when entities_ grows.
 */
#include "platform/objectstore/PersistentStoreLayout.h"

#include "platform/objectstore/ManagedObject.h"

#include <algorithm>
#include <cstring>

namespace platform::objectstore {

// The pointer test settles the common case without a list search. Otherwise the answer is whether
// this entity's name is in ancestor's kinds. ancestor must not be null.
bool EntityLayout::isKindOf(const EntityLayout *ancestor) const
{
    return ancestor == this || ancestor->kinds.contains(name);
}

// Linear scan over raw UTF-8 bytes, so a caller holding only a byte range needs no QString. Sizes
// are compared first, so memcmp never reads past either name. Returns null when no entity in the
// table has that name.
const EntityLayout *TableLayout::entityNamed(const char *utf8, int size) const
{
    for (const EntityLayout *entity : entities) {
        if (entity->nameUtf8.size() == size && std::memcmp(entity->nameUtf8.constData(), utf8, size_t(size)) == 0)
            return entity;
    }
    return nullptr;
}

StoreLayout::StoreLayout(std::shared_ptr<const Model> model)
    : model_(std::move(model))
{
    // First pass: create and register every layout before building any, because buildEntity looks
    // up roots and relationship destinations through byName_.
    for (const EntityDescription &description : model_->entities()) {
        auto layout = std::make_unique<EntityLayout>();
        layout->name = description.name;
        layout->nameUtf8 = description.name.toUtf8();
        byName_.insert(layout->name, layout.get());
        entities_.push_back(std::move(layout));
    }
    for (auto &layout : entities_)
        buildEntity(*layout);
    // Inverses are looked up in the destination's relationIndex, which is filled only once
    // buildEntity has run for every entity.
    resolveRelations();
    // Runs last because tables group entities by root and need each entity's attributes, to-ones
    // and folded slots.
    buildTables();
}

namespace {

// Entities from the root down to `name`, so inherited properties come first.
std::vector<const EntityDescription *> lineage(const Model &model, const QString &name)
{
    // Walks up through the parents and inserts each at the front, so the chain ends at `name`.
    // Example: C has parent B, and B has parent A, giving [A, B, C]. An unknown name gives an
    // empty chain.
    std::vector<const EntityDescription *> chain;
    for (const EntityDescription *e = model.entity(name); e; e = model.entity(e->parent)) {
        chain.insert(chain.begin(), e);
        // The size test stops the walk on a parent cycle: a chain can never hold more entities
        // than the model has.
        if (e->parent.isEmpty() || chain.size() > model.entities().size())
            break;
    }
    return chain;
}

} // namespace

void StoreLayout::buildEntity(EntityLayout &layout)
{
    const Model &model = *model_;
    layout.root = byName_.value(model.rootEntity(layout.name));
    layout.table = schema::tableName(model, layout.name);
    layout.kinds = model.entityAndSubentities(layout.name);
    // Ancestors come first, so a sub-entity's slots begin with its parent's slots in the same
    // order. An inherited attribute therefore keeps the same slot number in every descendant.
    for (const EntityDescription *e : lineage(model, layout.name)) {
        for (const AttributeDescription &attribute : e->attributes) {
            // The slot is the attribute's position in `attributes`. If a sub-entity repeats a
            // name, QHash::insert keeps the later, more derived slot, while both stay in
            // `attributes`.
            layout.attributeIndex.insert(attribute.name, int(layout.attributes.size()));
            layout.attributes.push_back(&attribute);
        }
        for (const RelationshipDescription &relationship : e->relationships) {
            auto relation = std::make_unique<RelationLayout>();
            relation->description = &relationship;
            // Null when the destination is not a known entity; resolveRelations skips such
            // relations.
            relation->destination = byName_.value(relationship.destination);
            if (!relationship.toMany) {
                relation->kind = RelationKind::ToOne;
                // To-ones and to-manys are numbered separately, each from 0, in lineage order.
                relation->slot = int(layout.toOnes.size());
                layout.toOnes.push_back(relation.get());
            } else {
                relation->kind = schema::isManyToMany(model, layout.name, relationship) ? RelationKind::ManyToMany
                                                                                        : RelationKind::OneToMany;
                relation->slot = int(layout.toManys.size());
                layout.toManys.push_back(relation.get());
                if (relation->kind == RelationKind::ManyToMany)
                    relation->join = schema::joinTable(model, layout.name, relationship);
            }
            layout.relationIndex.insert(relationship.name, relation.get());
            layout.relations.push_back(std::move(relation));
        }
    }
    std::vector<AttributeType> types;
    for (const AttributeDescription *attribute : layout.attributes)
        types.push_back(attribute->type);
    layout.valueLayout = ValueLayout(types);
    // defaultValues keeps a pointer to this layout's valueLayout. That pointer stays valid because
    // the EntityLayout lives behind a unique_ptr and does not move.
    layout.defaultValues = RecordValues(&layout.valueLayout);
    for (size_t slot = 0; slot < layout.attributes.size(); ++slot) {
        const AttributeDescription *attribute = layout.attributes[slot];
        // Each model default is converted to the stored form of its attribute type, slot by slot,
        // so new records can start from these values.
        layout.defaultValues.setValue(slot, storedFormOf(attribute->defaultValue, attribute->type));
        if (schema::hasFoldedColumn(*attribute))
            layout.foldedSlots.push_back(int(slot));
    }
}

void StoreLayout::resolveRelations()
{
    for (auto &layout : entities_) {
        for (auto &relation : layout->relations) {
            // The inverse is found by name in the destination's relations. It is null when the
            // description names no inverse, or a name the destination lacks.
            if (relation->destination)
                relation->inverse = relation->destination->relation(relation->description->inverse);
        }
    }
}

void StoreLayout::buildTables()
{
    // One table per root entity. It takes the root's table name.
    for (auto &layout : entities_) {
        if (layout->root != layout.get())
            continue;
        TableLayout table;
        table.name = layout->table;
        table.root = layout.get();
        tables_.push_back(table);
    }
    // Then every entity with that root, the root included, records its table index and the
    // position of each of its columns in the shared row.
    for (size_t i = 0; i < tables_.size(); ++i) {
        TableLayout &table = tables_[i];
        for (auto &layout : entities_) {
            if (layout->root != table.root)
                continue;
            layout->tableIndex = int(i);
            table.entities.push_back(layout.get());
            // Columns are shared by name. An inherited attribute maps to the column already added,
            // and the first entity to add a column sets its type. Example: root A has x and gets
            // column 0; sub-entity B inherits x, which is found at 0, and its own y gets column 1.
            auto columnFor = [&](const QString &column, AttributeType type, bool toOne) {
                qsizetype at = table.columns.indexOf(column);
                if (at < 0) {
                    table.columns.append(column);
                    table.types.push_back(type);
                    table.isToOne.push_back(toOne);
                    at = table.columns.size() - 1;
                }
                return int(at);
            };
            for (const AttributeDescription *attribute : layout->attributes)
                layout->attributeColumns.push_back(
                    columnFor(schema::attributeColumn(attribute->name), attribute->type, false));
            // To-one columns hold a key, so they are typed Integer64 and flagged in isToOne.
            for (const RelationLayout *relation : layout->toOnes)
                layout->toOneColumns.push_back(
                    columnFor(schema::toOneColumn(relation->name()), AttributeType::Integer64, true));
            for (int slot : layout->foldedSlots) {
                const QString &name = layout->attributes[size_t(slot)]->name;
                const QString column = schema::foldedColumn(name);
                // Folded columns are deduplicated by column name across all entities of the table.
                // They stay out of `columns`.
                const bool known = std::any_of(table.foldedColumns.cbegin(), table.foldedColumns.cend(),
                    [&](const TableLayout::FoldedColumn &folded) { return folded.column == column; });
                if (!known)
                    table.foldedColumns.push_back({column, schema::attributeColumn(name)});
            }
        }
    }
}

QStringList StoreLayout::joinTables() const
{
    QStringList names;
    for (const auto &layout : entities_) {
        for (const RelationLayout *relation : layout->toManys) {
            // Several relations can name the same join table; contains() keeps only the first. The
            // order follows entities_ and then each entity's to-many slots.
            if (relation->kind == RelationKind::ManyToMany && !names.contains(relation->join.table))
                names.append(relation->join.table);
        }
    }
    return names;
}

} // namespace platform::objectstore
