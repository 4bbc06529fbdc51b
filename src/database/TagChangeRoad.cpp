#include "database/TagChangeRoad.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/EarlierEdits.h"
#include "database/LibraryNotices.h"
#include "database/QWCoreDataAction.h"
#include "logger/Logger.h"
#include "platform/foundation/LineJournal.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <optional>

using platform::objectstore::ManagedObjectContext;
using platform::objectstore::ObjectID;

namespace {

const QString logTag = QStringLiteral("TagChangeRoad");
// For tests: each step stops between its journal and its save, as a kill there leaves it.
bool saveLeftOut = false;
// The changes in steps begun and not finished; main thread only.
int stepsUnderWay = 0;
// Counts the writes of the take-back journal; only this road writes it, on
// the main thread. A change in steps reads the file again only when another
// wrote it since its last look, not at each step: the file holds the lines
// of every step it saved, and a change of thousands of documents would read
// them all again at each.
int takeBackJournalWrites = 0;

QString changedWord(bool ofAuthors)
{
    return ofAuthors ? QStringLiteral("authors") : QStringLiteral("tags");
}

QString notSavedMessage(const QString &reason, bool ofAuthors)
{
    return QStringLiteral("The change of %1 could not be saved, so nothing was changed. "
                          "The disk may be full, or the library's folder may not be writable. (%2)")
        .arg(changedWord(ofAuthors), reason);
}

QString notTakenBackMessage(const QString &reason, bool atNextStart, bool ofAuthors)
{
    const QString next
        = atNextStart ? QStringLiteral(" The change is taken back when the program starts next.") : QString();
    // No file carries the authors.
    const QString files = ofAuthors ? QString() : QStringLiteral(", and their files follow them");
    return QStringLiteral("The change of %1 could not be saved whole, and what was saved of it could not be "
                          "taken back: some documents have the new %1%2.%3 "
                          "The disk may be full, or the library's folder may not be writable. (%4)")
        .arg(changedWord(ofAuthors), files, next, reason);
}

// Each document's file once, however many steps retagged it.
std::shared_ptr<FileTagBatch> writeFiles(
    const TagChangeRoad::FileWrites &writes, const std::vector<ObjectID> &documents)
{
    if (!writes || documents.empty())
        return nullptr;
    std::vector<ObjectID> once;
    once.reserve(documents.size());
    QSet<ObjectID> seen;
    for (const ObjectID &document : documents) {
        if (!seen.contains(document)) {
            seen.insert(document);
            once.push_back(document);
        }
    }
    return writes(once);
}

void append(std::vector<ObjectID> &to, const std::vector<ObjectID> &more)
{
    to.insert(to.end(), more.begin(), more.end());
}

template<typename Named> std::vector<ObjectID> idsOf(const std::vector<Named *> &records)
{
    std::vector<ObjectID> identifiers;
    identifiers.reserve(records.size());
    for (const Named *record : records)
        identifiers.push_back(record->objectID());
    return identifiers;
}

// Gives the document exactly the tags of those identifiers that are still
// in the context: what a journal of the older kind, which kept the whole
// set a document carried, takes back.
void giveTags(DBFileInfo &document, const std::vector<ObjectID> &tags, ManagedObjectContext &context)
{
    for (DBTag *tag : document.tags())
        document.removeTagsObject(tag);
    for (const ObjectID &tagID : tags) {
        if (const auto tag = recordCast<DBTag>(context.existingObjectWithID(tagID)))
            document.addTagsObject(tag.get());
    }
}

// Those of `from` that `other` lacks.
std::vector<ObjectID> without(const std::vector<ObjectID> &from, const std::vector<ObjectID> &other)
{
    std::vector<ObjectID> left;
    std::copy_if(from.begin(), from.end(), std::back_inserter(left),
        [&other](const ObjectID &tag) { return std::find(other.begin(), other.end(), tag) == other.end(); });
    return left;
}

// The links of a document a change in steps takes back.
enum class Link { Tags, Authors };
constexpr Link kLinks[] = {Link::Tags, Link::Authors};

// How one link of a document is read and changed.
template<typename Named> struct LinkOf {
    std::vector<Named *> (DBFileInfo::*carried)() const;
    void (DBFileInfo::*add)(Named *);
    void (DBFileInfo::*remove)(Named *);

    // Gives the record or takes it away; a record deleted since is left
    // alone, and one the user put in the trash since is not given again.
    void relink(DBFileInfo &document, const ObjectID &identifier, bool give, ManagedObjectContext &context) const
    {
        const auto record = recordCast<Named>(context.existingObjectWithID(identifier));
        if (!record || record->isDeleted())
            return;
        const std::vector<Named *> now = (document.*carried)();
        const bool carries = std::find(now.begin(), now.end(), record.get()) != now.end();
        if (!give && carries)
            (document.*remove)(record.get());
        else if (give && !carries && !record->isTrash())
            (document.*add)(record.get());
    }
};

const LinkOf<DBTag> kTagLink {&DBFileInfo::tags, &DBFileInfo::addTagsObject, &DBFileInfo::removeTagsObject};
const LinkOf<DBAuthor> kAuthorLink {
    &DBFileInfo::authors, &DBFileInfo::addAuthorsObject, &DBFileInfo::removeAuthorsObject};

std::vector<ObjectID> linkedIDs(const DBFileInfo &document, Link link)
{
    return link == Link::Tags ? idsOf(document.tags()) : idsOf(document.authors());
}

void relink(DBFileInfo &document, Link link, const ObjectID &identifier, bool give, ManagedObjectContext &context)
{
    if (link == Link::Tags)
        kTagLink.relink(document, identifier, give, context);
    else
        kAuthorLink.relink(document, identifier, give, context);
}

// What one step of a change did to one link of one document.
struct LinkDifference {
    ObjectID document;
    Link link = Link::Tags;
    std::vector<ObjectID> added;
    std::vector<ObjectID> removed;

    bool isEmpty() const { return added.empty() && removed.empty(); }
};

// The differences a change made, in the order its steps made them. Taking
// them back undoes only those, newest first: a tag the user gave or took
// away since, by another change of the same documents, stays as it is.
struct ChangeDifferences {
    std::vector<LinkDifference> steps;

    void merge(ChangeDifferences &&other)
    {
        steps.insert(
            steps.end(), std::make_move_iterator(other.steps.begin()), std::make_move_iterator(other.steps.end()));
    }

    void undo(ManagedObjectContext &context) const
    {
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
            const auto document = recordCast<DBFileInfo>(context.existingObjectWithID(step->document));
            if (!document)
                continue;
            for (const ObjectID &record : step->added)
                relink(*document, step->link, record, false, context);
            for (const ObjectID &record : step->removed)
                relink(*document, step->link, record, true, context);
        }
    }

    // Each document once, in the order first changed.
    std::vector<ObjectID> documents() const
    {
        std::vector<ObjectID> once;
        QSet<QString> seen;
        for (const LinkDifference &step : steps) {
            if (!step.isEmpty() && !seen.contains(step.document.uriString())) {
                seen.insert(step.document.uriString());
                once.push_back(step.document);
            }
        }
        return once;
    }
};

// The tags and authors the documents of a step carry before it, for the
// difference the step makes.
class CarriedLinks {
public:
    explicit CarriedLinks(const std::vector<DBFileInfo *> &documents)
    {
        for (const DBFileInfo *document : documents) {
            if (document)
                before_.push_back({document, linkedIDs(*document, Link::Tags), linkedIDs(*document, Link::Authors)});
        }
    }

    // What the step did to each document it changed.
    ChangeDifferences differencesNow() const
    {
        ChangeDifferences made;
        for (const Before &before : before_) {
            for (const Link link : kLinks) {
                const std::vector<ObjectID> &then = link == Link::Tags ? before.tags : before.authors;
                const std::vector<ObjectID> now = linkedIDs(*before.document, link);
                LinkDifference difference {before.document->objectID(), link, without(now, then), without(then, now)};
                if (!difference.isEmpty())
                    made.steps.push_back(std::move(difference));
            }
        }
        return made;
    }

private:
    struct Before {
        const DBFileInfo *document;
        std::vector<ObjectID> tags;
        std::vector<ObjectID> authors;
    };
    std::vector<Before> before_;
};

// The lines of the take-back journal, a URI holding no space: "added
// <document URI> <tag URI>..." and "removed <document URI> <tag URI>..." for
// what a step did to a document's tags, "tag <URI>" for a tag the change
// made, and the same for authors ("authors-added", "authors-removed",
// "author"). "settled-given <document URI> <tag URI>..." and "settled-taken
// ..." (and "authors-settled-given", "authors-settled-taken") name what a
// later change settled as the user meant it, and whether the document
// carries them after its save: no line before it takes those back, once the
// library holds them so, for a kill may come between the line and its save.
// "settled" (and "authors-settled"), of an earlier version, settles them
// whatever the library holds. A journal of the older kind holds "document
// <URI> <tag URI>...", the whole set the document carried before the
// change.
struct LinkWords {
    QString added;
    QString removed;
    QString settled;
    QString settledGiven;
    QString settledTaken;
    QString made;
};
const LinkWords kTagWords {QStringLiteral("added"), QStringLiteral("removed"), QStringLiteral("settled"),
    QStringLiteral("settled-given"), QStringLiteral("settled-taken"), QStringLiteral("tag")};
const LinkWords kAuthorWords {QStringLiteral("authors-added"), QStringLiteral("authors-removed"),
    QStringLiteral("authors-settled"), QStringLiteral("authors-settled-given"), QStringLiteral("authors-settled-taken"),
    QStringLiteral("author")};
const QString kDocumentLine = QStringLiteral("document");

const LinkWords &wordsOf(Link link)
{
    return link == Link::Tags ? kTagWords : kAuthorWords;
}

QString lineOf(const QString &kind, const ObjectID &document, const std::vector<ObjectID> &records)
{
    QStringList line {kind, document.uriString()};
    for (const ObjectID &record : records)
        line.append(record.uriString());
    return line.join(QLatin1Char(' '));
}

QStringList takeBackLines(
    const ChangeDifferences &differences, const std::vector<ObjectID> &newTags, const std::vector<ObjectID> &newAuthors)
{
    QStringList lines;
    for (const LinkDifference &step : differences.steps) {
        if (!step.added.empty())
            lines.append(lineOf(wordsOf(step.link).added, step.document, step.added));
        if (!step.removed.empty())
            lines.append(lineOf(wordsOf(step.link).removed, step.document, step.removed));
    }
    for (const ObjectID &tag : newTags)
        lines.append(kTagWords.made + QLatin1Char(' ') + tag.uriString());
    for (const ObjectID &author : newAuthors)
        lines.append(kAuthorWords.made + QLatin1Char(' ') + author.uriString());
    return lines;
}

ObjectID objectOfURI(const QString &uri)
{
    return QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(uri));
}

std::vector<ObjectID> objectsOfURIs(const QStringList &uris)
{
    std::vector<ObjectID> objects;
    for (const QString &uri : uris) {
        if (const ObjectID object = objectOfURI(uri); !object.isNull())
            objects.push_back(object);
    }
    return objects;
}

// `lines` less one of each of `gone`.
QStringList withoutLines(const QStringList &lines, const QStringList &gone)
{
    QHash<QString, int> toDrop;
    for (const QString &line : gone)
        ++toDrop[line];
    QStringList kept;
    for (const QString &line : lines) {
        if (int &count = toDrop[line]; count > 0)
            --count;
        else
            kept.append(line);
    }
    return kept;
}

// Those of `records` the document carries (`carried`), or lacks, as the
// context holds it; none of a document no longer there.
std::vector<ObjectID> heldAs(ManagedObjectContext &context, const ObjectID &document, Link link,
    const std::vector<ObjectID> &records, bool carried)
{
    const auto record = recordCast<DBFileInfo>(context.existingObjectWithID(document));
    if (!record)
        return {};
    const std::vector<ObjectID> lacked = without(records, linkedIDs(*record, link));
    return carried ? without(records, lacked) : lacked;
}

// What the journal's lines take back, less what later lines settled. Of the
// older kind of line, the first of a document names the oldest of its tags,
// which a later change's line must not undo. A settled line that names
// whether the document carries the record counts only where `held`, the
// library as it is, holds it so; without it, not at all.
struct LeftChange {
    QHash<QString, std::vector<ObjectID>> former; // by document URI
    std::vector<ObjectID> formerOrder;
    ChangeDifferences differences;
    std::vector<ObjectID> newTags;
    std::vector<ObjectID> newAuthors;

    static LeftChange of(const QStringList &lines, ManagedObjectContext *held)
    {
        LeftChange left;
        for (const QString &line : lines) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const ObjectID first = objectOfURI(words.value(1));
            if (first.isNull())
                continue;
            const QString &kind = words.first();
            if (kind == kDocumentLine) {
                if (!left.former.contains(first.uriString())) {
                    left.former.insert(first.uriString(), objectsOfURIs(words.mid(2)));
                    left.formerOrder.push_back(first);
                }
                continue;
            }
            for (const Link link : kLinks)
                left.read(link, kind, first, objectsOfURIs(words.mid(2)), held);
        }
        return left;
    }

    std::vector<ObjectID> documents() const
    {
        std::vector<ObjectID> all = formerOrder;
        for (const ObjectID &document : differences.documents()) {
            if (!former.contains(document.uriString()))
                all.push_back(document);
        }
        return all;
    }

    void takeBack(ManagedObjectContext &context) const
    {
        differences.undo(context);
        for (const ObjectID &identifier : formerOrder) {
            if (const auto document = recordCast<DBFileInfo>(context.existingObjectWithID(identifier)))
                giveTags(*document, former.value(identifier.uriString()), context);
        }
    }

private:
    void read(Link link, const QString &kind, const ObjectID &first, const std::vector<ObjectID> &records,
        ManagedObjectContext *held)
    {
        const LinkWords &words = wordsOf(link);
        if (kind == words.made)
            (link == Link::Tags ? newTags : newAuthors).push_back(first);
        else if (kind == words.added)
            add({first, link, records, {}});
        else if (kind == words.removed)
            add({first, link, {}, records});
        else if (kind == words.settled)
            settle(first, link, records);
        else if (held && (kind == words.settledGiven || kind == words.settledTaken))
            settle(first, link, heldAs(*held, first, link, records, kind == words.settledGiven));
    }

    void add(LinkDifference &&difference)
    {
        byDocument_[difference.document.uriString()].push_back(differences.steps.size());
        differences.steps.push_back(std::move(difference));
    }

    void settle(const ObjectID &document, Link link, const std::vector<ObjectID> &records)
    {
        for (const size_t index : byDocument_.value(document.uriString())) {
            LinkDifference &difference = differences.steps[index];
            if (difference.link != link)
                continue;
            difference.added = without(difference.added, records);
            difference.removed = without(difference.removed, records);
        }
    }

    QHash<QString, std::vector<size_t>> byDocument_;
};

// How a tag or an author stands: a change that renames it, puts it in the
// trash or takes it from every document that carried it settles every
// document's link to it.
struct RecordState {
    bool present = false;
    QString name;
    bool trash = false;
    bool used = false;

    template<typename Named> static RecordState of(ManagedObjectContext &context, const ObjectID &identifier)
    {
        const auto record = recordCast<Named>(context.existingObjectWithID(identifier));
        if (!record || record->isDeleted())
            return {};
        return {true, record->name(), record->isTrash(), !record->fileInfos().empty()};
    }

    static RecordState of(ManagedObjectContext &context, Link link, const ObjectID &identifier)
    {
        return link == Link::Tags ? of<DBTag>(context, identifier) : of<DBAuthor>(context, identifier);
    }

    bool alteredTo(const RecordState &now) const
    {
        return present && (!now.present || now.name != name || now.trash != trash || (used && !now.used));
    }
};

// The links of documents to tags and authors that other changes' lines
// name, as a change finds them before it is applied. What the change then
// does to one of them, or to its tag or author, settles it; and so do those
// the change names as the user meant them, carried or not already. Each
// settled line says whether the document carries the record after the save,
// so that it counts once the library holds that.
class NamedLinks {
public:
    NamedLinks() = default;

    NamedLinks(const QStringList &lines, ManagedObjectContext &context)
    {
        QSet<QString> seen;
        QHash<QString, size_t> recordIndex;
        for (const QString &line : lines) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const std::optional<Link> link = linkOfChange(words.value(0));
            const ObjectID document = link ? objectOfURI(words.value(1)) : ObjectID();
            if (document.isNull())
                continue;
            for (const ObjectID &record : objectsOfURIs(words.mid(2))) {
                const QString key = keyOf(document, *link, record);
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                const QString recordKey = keyOf({}, *link, record);
                if (!recordIndex.contains(recordKey)) {
                    recordIndex.insert(recordKey, records_.size());
                    records_.push_back({*link, record, RecordState::of(context, *link, record)});
                }
                mentions_.push_back({document, *link, record, recordIndex.value(recordKey), false});
            }
        }
        for (Mention &mention : mentions_)
            mention.carried = carries(context, mention);
    }

    // After the change is applied: the settled lines for what it did, and
    // for what `named` holds.
    QStringList settledBy(ManagedObjectContext &context, const std::vector<SettledLinks> &named) const
    {
        const QSet<QString> namedKeys = keysOf(named);
        std::vector<bool> altered;
        for (const Named &record : records_)
            altered.push_back(record.before.alteredTo(RecordState::of(context, record.link, record.identifier)));
        QStringList kinds;
        QHash<QString, std::pair<ObjectID, std::vector<ObjectID>>> byLine;
        for (const Mention &mention : mentions_) {
            const bool carried = carries(context, mention);
            if (carried == mention.carried && !altered[mention.record]
                && !namedKeys.contains(keyOf(mention.document, mention.link, mention.identifier)))
                continue;
            const LinkWords &words = wordsOf(mention.link);
            const QString kind = carried ? words.settledGiven : words.settledTaken;
            const QString lineKey = kind + QLatin1Char(' ') + mention.document.uriString();
            if (!byLine.contains(lineKey)) {
                kinds.append(lineKey);
                byLine.insert(lineKey, {mention.document, {}});
            }
            byLine[lineKey].second.push_back(mention.identifier);
        }
        QStringList lines;
        for (const QString &lineKey : kinds) {
            const auto &[document, records] = byLine.value(lineKey);
            lines.append(lineOf(lineKey.section(QLatin1Char(' '), 0, 0), document, records));
        }
        return lines;
    }

private:
    struct Named {
        Link link;
        ObjectID identifier;
        RecordState before;
    };
    struct Mention {
        ObjectID document;
        Link link;
        ObjectID identifier;
        size_t record;
        bool carried;
    };

    static std::optional<Link> linkOfChange(const QString &kind)
    {
        for (const Link link : kLinks) {
            if (kind == wordsOf(link).added || kind == wordsOf(link).removed)
                return link;
        }
        return std::nullopt;
    }

    static QString keyOf(const ObjectID &document, Link link, const ObjectID &record)
    {
        return QStringLiteral("%1 %2 %3").arg(document.uriString(), wordsOf(link).made, record.uriString());
    }

    static QSet<QString> keysOf(const std::vector<SettledLinks> &named)
    {
        QSet<QString> keys;
        for (const SettledLinks &each : named) {
            for (const ObjectID &tag : each.tags)
                keys.insert(keyOf(each.document, Link::Tags, tag));
            for (const ObjectID &author : each.authors)
                keys.insert(keyOf(each.document, Link::Authors, author));
        }
        return keys;
    }

    static bool carries(ManagedObjectContext &context, const Mention &mention)
    {
        return !heldAs(context, mention.document, mention.link, {mention.identifier}, true).empty();
    }

    std::vector<Named> records_;
    std::vector<Mention> mentions_;
};

// The tags or authors a change made go once no document carries them.
template<typename Named> void dropUnused(const std::vector<ObjectID> &made, ManagedObjectContext &context)
{
    for (const ObjectID &identifier : made) {
        const auto record = recordCast<Named>(context.existingObjectWithID(identifier));
        if (record && record->fileInfos().empty())
            context.deleteObject(record.get());
    }
}

void dropUnusedMade(
    const std::vector<ObjectID> &tags, const std::vector<ObjectID> &authors, ManagedObjectContext &context)
{
    dropUnused<DBTag>(tags, context);
    dropUnused<DBAuthor>(authors, context);
}

} // namespace

// What the saved steps did to each document's tags and authors, kept for
// taking them back.
struct TagChangeRoad::Steps::Before : ChangeDifferences { };

// What an unfinished change in steps is to take back, written beside the
// library ahead of each step's save, with what the step settles of earlier
// changes' lines. The lines an earlier change left (its take-back could not
// be saved) stay until a take-back of theirs is saved. The file is opened
// anew for each write, as another change may have put a new one in its place.
struct TagChangeRoad::Steps::Journal {
    const QString path = TagChangeRoad::takeBackJournalPath(DBHelper::libraryFolder());
    // Whether the change's own lines are written: a change made at once is
    // taken back by its failed save alone.
    bool takesBack = false;
    // The lines of the change's own steps that are saved or being saved.
    QStringList own;
    // The lines written for the step being saved.
    QStringList step;

    // Whether what the change does settles other changes' lines: not for a
    // take-back of them.
    bool settlesOthers = true;

    // The links other changes' lines name, before the step is applied.
    NamedLinks namedByOthers(ManagedObjectContext &context)
    {
        if (!settlesOthers)
            return {};
        if (!others_ || othersAt_ != takeBackJournalWrites) {
            others_ = withoutLines(lines(), own);
            othersAt_ = takeBackJournalWrites;
        }
        return others_->isEmpty() ? NamedLinks() : NamedLinks(*others_, context);
    }

    // Empty when written; else why not.
    QString note(const QStringList &settled, const ChangeDifferences &differences, const TagChangeApplied &applied)
    {
        step = settled;
        const QStringList ownLines
            = takesBack ? takeBackLines(differences, applied.newTags, applied.newAuthors) : QStringList();
        step += ownLines;
        if (step.isEmpty())
            return {};
        if (FileTagWriter::journalRefusedForTesting())
            return QStringLiteral("cannot write the journal: refused for the test");
        // On the disk before the step's save can be: after a power cut the
        // next start must know of every step the library kept.
        const bool othersKnown = others_ && othersAt_ == takeBackJournalWrites;
        ++takeBackJournalWrites;
        if (QString error = platform::LineJournal(path).appendAndSync(step); !error.isEmpty())
            return error;
        own += ownLines;
        // The file now holds what it held and this step's lines, of which
        // the settled ones are not the change's own.
        if (othersKnown) {
            *others_ += settled;
            othersAt_ = takeBackJournalWrites;
        }
        return {};
    }

    // The step's save failed: the library holds nothing of it, so its lines
    // would take back what it never did.
    void withdrawStep()
    {
        own = withoutLines(own, step);
        rewriteWithout(step);
        step.clear();
    }

    // The change is whole, stored or taken back: its lines go, and the file
    // with them once only settled lines are left.
    void settle()
    {
        rewriteWithout(own);
        own.clear();
        step.clear();
    }

private:
    // The lines of the file that are not the change's own, as of the write
    // counted `othersAt_`.
    std::optional<QStringList> others_;
    int othersAt_ = 0;

    QStringList lines() const
    {
        QString error;
        const QStringList read = platform::LineJournal::read(path, &error);
        if (!error.isEmpty())
            LogMessage(logTag, 0, QStringLiteral("cannot read the journal of changes to take back: %@"), error);
        return read;
    }

    void rewriteWithout(const QStringList &gone)
    {
        if (gone.isEmpty())
            return;
        const QStringList left = withoutLines(lines(), gone);
        ++takeBackJournalWrites;
        QString error;
        platform::LineJournal file(path);
        const ContextPtr context = QWContextHelper::defaultContext();
        const bool nothingLeft = LeftChange::of(left, context.get()).documents().empty();
        if (!(nothingLeft ? file.clear(&error) : file.replace(left, &error)))
            LogMessage(logTag, 0, QStringLiteral("cannot settle the journal of changes to take back: %@"), error);
    }
};

QString TagChangeRoad::checkedSave(ManagedObjectContext &context)
{
    QString error;
    if (context.save(&error))
        return {};
    if (error.isEmpty())
        error = QStringLiteral("the library database refused the save");
    LogMessage(logTag, 0, QStringLiteral("cannot save a change of documents: %@"), error);
    return error;
}

TagChangeRoad::TagChangeRoad(FileWrites writes)
    : writes_(std::move(writes))
{
}

void TagChangeRoad::setSaveLeftOutForTesting(bool leftOut)
{
    saveLeftOut = leftOut;
}

QString TagChangeRoad::takeBackJournalPath(const QString &libraryFolder)
{
    return libraryFolder + QStringLiteral("/.tag-takeback-journal");
}

TagChangeRoad::Steps::Steps(FileWrites writes, Unfinished unfinished)
    : writes_(std::move(writes))
    , journal_(std::make_unique<Journal>())
    , before_(std::make_unique<Before>())
{
    journal_->takesBack = unfinished == Unfinished::TakenBackAtNextStart;
    ++stepsUnderWay;
}

TagChangeRoad::Steps::~Steps()
{
    if (!finished_)
        --stepsUnderWay;
}

bool TagChangeRoad::Steps::isAnyUnderWay()
{
    return stepsUnderWay > 0;
}

std::unique_ptr<TagChangeRoad::Steps> TagChangeRoad::beginSteps(
    const ObjectIDs &owed, QString *refusal, Unfinished unfinished)
{
    std::unique_ptr<Steps> steps(new Steps(writes_, unfinished));
    steps->owed_ = this->owe(owed);
    steps->owedDocuments_ = owed;
    if (!steps->owed_.refusal().isEmpty()) {
        if (refusal)
            *refusal = steps->owed_.refusal();
        return nullptr;
    }
    return steps;
}

OwedFileTags TagChangeRoad::owe(const ObjectIDs &documents) const
{
    // Nothing is owed while no writer takes the files: they keep their tags.
    return writes_ ? FileTagWriter::owe(documents) : OwedFileTags();
}

bool TagChangeRoad::Steps::step(const std::vector<DBFileInfo *> &documents, const Apply &apply)
{
    if (failed() || finished_)
        return false;
    const ContextPtr context = QWContextHelper::defaultContext();
    if (!context) {
        outcome_.error = QStringLiteral("The library database is not open, so nothing was changed.");
        return false;
    }
    const CarriedLinks carried(documents);
    const EarlierEdits earlier(*context);
    const NamedLinks named = journal_->namedByOthers(*context);
    TagChangeApplied applied = apply(*context);
    const QStringList settled = named.settledBy(*context, applied.settled);
    if (!applied.changed) {
        // Nothing to save: the documents were as the user meant them
        // already, which settles what an earlier change left of them.
        if (const QString error = journal_->note(settled, {}, applied); !error.isEmpty())
            LogMessage(logTag, 0, QStringLiteral("cannot note what a change of tags settled: %@"), error);
        append(newTags_, applied.newTags);
        return true;
    }
    // Written down before the step's save, kept once it is saved.
    ChangeDifferences noted = carried.differencesNow();
    ofAuthors_ = ofAuthors_
        || std::any_of(noted.steps.begin(), noted.steps.end(),
            [](const LinkDifference &difference) { return difference.link == Link::Authors; });
    QString error = journal_->note(settled, noted, applied);
    const bool journaled = error.isEmpty();
    if (journaled && !saveLeftOut)
        error = TagChangeRoad::checkedSave(*context);
    if (!error.isEmpty()) {
        if (journaled)
            journal_->withdrawStep();
        takeBack(earlier, error);
        return false;
    }
    before_->merge(std::move(noted));
    outcome_.changed = true;
    append(retagged_, applied.retagged);
    append(newTags_, applied.newTags);
    append(newAuthors_, applied.newAuthors);
    return true;
}

// The documents of the steps saved before the failed one take back the tags
// and authors they had, and those the change made go. When that cannot be
// saved either, the journal keeps the take-back for the next start.
void TagChangeRoad::Steps::takeBack(const EarlierEdits &edits, const QString &reason)
{
    const ContextPtr context = QWContextHelper::defaultContext();
    edits.keepOnly(*context);
    outcome_.error = notSavedMessage(reason, ofAuthors_);
    if (retagged_.empty() && before_->steps.empty() && newTags_.empty() && newAuthors_.empty()) {
        journal_->settle();
        return;
    }
    before_->undo(*context);
    dropUnusedMade(newTags_, newAuthors_, *context);
    if (context->hasChanges()) {
        if (const QString error = TagChangeRoad::checkedSave(*context); !error.isEmpty()) {
            edits.keepOnly(*context);
            outcome_.error = notTakenBackMessage(reason, journal_->takesBack, ofAuthors_);
            return;
        }
    }
    journal_->settle();
    outcome_.changed = false;
    retagged_.clear();
}

TagChangeOutcome TagChangeRoad::Steps::finish()
{
    if (finished_)
        return outcome_;
    finished_ = true;
    --stepsUnderWay;
    librarynotice::TagChange notice;
    if (failed()) {
        // What the window showed of the change is read again; the files
        // saved with new tags that could not be taken back follow them.
        notice.documents = owedDocuments_;
        notice.stored = false;
        if (!retagged_.empty())
            outcome_.files = writeFiles(writes_, retagged_);
    } else {
        journal_->settle();
        outcome_.files = writeFiles(writes_, retagged_);
        notice.documents = retagged_;
        notice.newTags = newTags_;
    }
    owed_ = OwedFileTags();
    // A change of authors alone names no document whose tags the views
    // read again.
    const bool namesAny = !notice.documents.empty() || !notice.newTags.empty() || !retagged_.empty();
    if (namesAny && (outcome_.changed || !notice.stored || !notice.newTags.empty()))
        librarynotice::postTagChange(notice);
    return outcome_;
}

TagChangeOutcome TagChangeRoad::change(
    const ObjectIDs &owed, const Apply &apply, const std::vector<DBFileInfo *> &documents)
{
    QString refusal;
    const std::unique_ptr<Steps> steps = beginSteps(owed, &refusal);
    if (!steps)
        return {false, refusal, nullptr};
    // One step has nothing before it to take back.
    steps->step(documents, apply);
    return steps->finish();
}

TagChangeOutcome TagChangeRoad::takeBackUnfinished()
{
    const QString path = takeBackJournalPath(DBHelper::libraryFolder());
    QString error;
    const QStringList lines = platform::LineJournal::read(path, &error);
    if (!error.isEmpty())
        LogMessage(logTag, 0, QStringLiteral("cannot read the journal of changes to take back: %@"), error);
    if (lines.isEmpty())
        return {};
    const LeftChange left = LeftChange::of(lines, QWContextHelper::defaultContext().get());
    const std::vector<ObjectID> documents = left.documents();
    LogMessage(logTag, 1, QStringLiteral("taking back a change of tags an earlier run left unfinished (%d documents)"),
        int(documents.size()));
    // What the take-back really changed: a line a later change settled, or
    // one of a step whose save failed, changes nothing.
    ChangeDifferences takenBack;
    QString refusal;
    const std::unique_ptr<Steps> steps = beginSteps(documents, &refusal);
    if (!steps)
        return {false, refusal, nullptr};
    // The lines it takes back go with it: it settles none of them.
    steps->journal_->settlesOthers = false;
    steps->step({}, [&left, &documents, &takenBack](ManagedObjectContext &context) {
        std::vector<std::shared_ptr<DBFileInfo>> kept;
        std::vector<DBFileInfo *> records;
        for (const ObjectID &identifier : documents) {
            if (auto record = recordCast<DBFileInfo>(context.existingObjectWithID(identifier))) {
                records.push_back(record.get());
                kept.push_back(std::move(record));
            }
        }
        const CarriedLinks carried(records);
        left.takeBack(context);
        dropUnusedMade(left.newTags, left.newAuthors, context);
        takenBack = carried.differencesNow();
        TagChangeApplied applied {true, {}, {}};
        for (const LinkDifference &difference : takenBack.steps) {
            if (difference.link == Link::Tags)
                applied.retagged.push_back(difference.document);
        }
        return applied;
    });
    TagChangeOutcome outcome = steps->finish();
    outcome.documents = takenBack.documents().size();
    for (const LinkDifference &difference : takenBack.steps)
        (difference.link == Link::Tags ? outcome.tagsTakenBack : outcome.authorsTakenBack) = true;
    ++takeBackJournalWrites;
    if (outcome.ok() && !platform::LineJournal(path).clear(&error))
        LogMessage(logTag, 0, QStringLiteral("cannot settle the journal of changes to take back: %@"), error);
    return outcome;
}

std::shared_ptr<FileTagBatch> TagChangeRoad::handOver(const TagChangeApplied &applied, OwedFileTags owed)
{
    std::shared_ptr<FileTagBatch> files = writeFiles(writes_, applied.retagged);
    owed = OwedFileTags();
    if (applied.changed || !applied.newTags.empty())
        librarynotice::postTagChange({applied.retagged, applied.newTags, true});
    return files;
}
