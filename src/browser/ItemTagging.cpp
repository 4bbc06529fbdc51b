#include "browser/ItemTagging.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "import/ImportSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objectstore/TextFolding.h"

#include <algorithm>

using platform::objectstore::ObjectID;
namespace folding = platform::objectstore::textfolding;

namespace itemtags {

namespace {

constexpr int kFold = folding::CaseInsensitive | folding::DiacriticInsensitive;

QStringList plainSortedNames(const std::vector<DBTag *> &tags)
{
    QStringList names;
    for (const DBTag *tag : tags)
        names.append(tag->name());
    names.sort();
    return names;
}

// The last live tag of `tags` named `name`.
DBTag *lastMatch(const std::vector<DBTag *> &tags, const QString &name)
{
    const QString folded = folding::fold(name, kFold);
    DBTag *found = nullptr;
    for (DBTag *tag : tags) {
        if (!tag->isTrash() && folding::fold(tag->name(), kFold) == folded)
            found = tag;
    }
    return found;
}

std::vector<DBTag *> libraryTags()
{
    std::vector<DBTag *> tags;
    for (const auto &object : DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBTag"))) {
        if (auto *tag = dynamic_cast<DBTag *>(object.get()))
            tags.push_back(tag);
    }
    return tags;
}

void saveDefaultContext()
{
    if (const ContextPtr context = QWContextHelper::defaultContext())
        QWContextHelper::save(*context);
}

void postRefreshTags()
{
    platform::NotificationCenter::defaultCenter().post(kRefreshItemCountNotification, QStringLiteral("Tags"));
}

} // namespace

bool sameTagName(const QString &a, const QString &b)
{
    return folding::fold(a, kFold) == folding::fold(b, kFold);
}

NameChange setTagNames(DBFileInfo &record, const QStringList &names)
{
    NameChange change;
    const std::vector<DBTag *> current = record.tags();
    if (names.isEmpty()) {
        for (DBTag *tag : current)
            record.removeTagsObject(tag);
        change.changed = !current.empty();
        return change;
    }
    if (names == plainSortedNames(current))
        return change;
    for (DBTag *tag : current)
        record.removeTagsObject(tag);
    std::vector<DBTag *> all;
    bool fetched = false;
    for (const QString &name : names) {
        DBTag *tag = lastMatch(current, name);
        if (!tag) {
            if (!fetched) {
                all = libraryTags();
                fetched = true;
            }
            tag = lastMatch(all, name);
        }
        if (!tag) {
            std::shared_ptr<DBTag> created = DataBaseEngine::dataBaseEngine().createTagByContext(name);
            if (!created)
                continue;
            change.created.push_back(created);
            all.push_back(created.get());
            tag = created.get();
        }
        record.addTagsObject(tag);
    }
    change.changed = true;
    return change;
}

bool updateTagObjectToFileInfo(const QStringList &names, DBFileInfo &record)
{
    const NameChange change = setTagNames(record, names);
    if (change.changed) {
        saveDefaultContext();
        DBHelper::writeMetaDataInfoByTags(&record);
    }
    std::vector<ObjectID> created;
    for (const auto &tag : change.created)
        created.push_back(tag->objectID());
    importsupport::postNewTags(created);
    postRefreshTags();
    return change.changed;
}

std::vector<std::shared_ptr<DBTag>> tagsFromDropText(const QString &text)
{
    std::vector<std::shared_ptr<DBTag>> tags;
    const ContextPtr context = QWContextHelper::defaultContext();
    if (!context)
        return tags;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const QUrl uri(part.trimmed(), QUrl::StrictMode);
        if (!uri.isValid())
            continue;
        const ObjectID identifier = QWStoreHelper::managedObjectIDForURIRepresentation(uri);
        if (identifier.isNull())
            continue;
        auto tag = std::dynamic_pointer_cast<DBTag>(context->existingObjectWithID(identifier));
        if (tag && !tag->isTrash() && std::find(tags.begin(), tags.end(), tag) == tags.end())
            tags.push_back(tag);
    }
    return tags;
}

bool addTags(DBFileInfo &record, const std::vector<std::shared_ptr<DBTag>> &tags)
{
    const std::vector<DBTag *> current = record.tags();
    bool added = false;
    for (const auto &tag : tags) {
        if (std::find(current.begin(), current.end(), tag.get()) != current.end())
            continue;
        record.addTagsObject(tag.get());
        added = true;
    }
    if (added)
        DBHelper::writeMetaDataInfoByTags(&record);
    return added;
}

void finishTagDrop()
{
    saveDefaultContext();
    postRefreshTags();
}

} // namespace itemtags
