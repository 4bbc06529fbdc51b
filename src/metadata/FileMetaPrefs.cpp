/*
 * Keeps this process's copy of the shared preferences file behind one mutex, along with the
 * recently entered tags list stored in it. Every access goes through synchroniseLocked, which
 * writes the copy when it has changes and then reads the file again, so values written by other
 * programs replace the local ones. recentTags reads again only after the timed interval has
 * passed. updatePrefsRecentTags synchronises both before and after its merge, so an edit is
 * applied to the newest file and is saved at once.
 */
#include "metadata/FileMetaPrefs.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QMap>
#include <QStandardPaths>

#include <mutex>

namespace {

const QString kRecentTagsKey = QStringLiteral("recentlyEnteredTags");
// Limits the stored list: both merge loops stop adding once it holds more than this many tags.
constexpr qsizetype kMostRecentTags = 200;
// Seconds between the timed re-reads made by recentTags.
constexpr double kSynchronisationInterval = 10.0;

// The domain as this process last read it, and whether it has unsaved changes.
struct SharedDomain {
    // Guards values, changed and lastSynchronisation.
    std::mutex mutex;
    QVariantMap values;
    bool changed = false;
    double lastSynchronisation = 0;
};

SharedDomain &domain()
{
    static SharedDomain shared;
    return shared;
}

// The caller must hold the mutex. Writing comes before reading because a reread would otherwise
// throw away unsaved changes. A missing or unreadable file leaves values empty. mkpath creates the
// folder for the very first write.
void synchroniseLocked(SharedDomain &shared)
{
    const QString path = FileMetaPrefs::preferencesPath();
    if (shared.changed) {
        QDir().mkpath(QFileInfo(path).path());
        platform::plist::writeFile(path, shared.values, platform::plist::Format::Binary);
        shared.changed = false;
    }
    const platform::plist::ReadResult stored = platform::plist::readFile(path);
    shared.values = stored.ok() ? stored.value.toMap() : QVariantMap();
}

QStringList storedTags(const SharedDomain &shared)
{
    return shared.values.value(kRecentTagsKey).toStringList();
}

} // namespace

QString FileMetaPrefs::preferencesPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/com.filemeta.shared.plist");
}

QStringList FileMetaPrefs::recentTags()
{
    synchPrefsIfItsBeenAWhile();
    SharedDomain &shared = domain();
    std::lock_guard lock(shared.mutex);
    return storedTags(shared);
}

// Only tags new in this edit count, compared with case; when none are new the file is not touched.
void FileMetaPrefs::updatePrefsRecentTags(const QStringList &oldTags, const QStringList &newTags)
{
    QStringList added;
    for (const QString &tag : newTags) {
        if (!oldTags.contains(tag))
            added << tag;
    }
    if (added.isEmpty())
        return;
    SharedDomain &shared = domain();
    std::lock_guard lock(shared.mutex);
    // Reads the other programs' latest list first, so the merge does not undo their additions.
    synchroniseLocked(shared);
    const QStringList stored = storedTags(shared);
    // Acts as the set of tags not yet placed, keyed by lower case, so each tag appears once
    // ignoring case. For example, stored ["Red","blue"] with added ["red"] gives ["red","blue"]:
    // the added spelling goes first, and "Red" finds its key already removed.
    QMap<QString, QString> byLowerCase;
    for (const QString &tag : stored + added)
        byLowerCase.insert(tag.toLower(), tag);
    QStringList recent;
    for (const QString &tag : added) {
        if (byLowerCase.remove(tag.toLower()) > 0)
            recent << tag;
        if (recent.size() > kMostRecentTags)
            break;
    }
    // The earlier tags follow in their old order after the new ones.
    for (const QString &tag : stored) {
        if (recent.size() > kMostRecentTags)
            break;
        if (byLowerCase.remove(tag.toLower()) > 0)
            recent << tag;
    }
    shared.values.insert(kRecentTagsKey, recent);
    shared.changed = true;
    // Writes the merged list and reads the file back.
    synchroniseLocked(shared);
}

void FileMetaPrefs::synchPrefs()
{
    SharedDomain &shared = domain();
    std::lock_guard lock(shared.mutex);
    synchroniseLocked(shared);
}

// Only this method sets lastSynchronisation, so synchPrefs and tag updates do not delay the next
// timed re-read. qAbs makes a clock set backwards act like elapsed time.
void FileMetaPrefs::synchPrefsIfItsBeenAWhile()
{
    SharedDomain &shared = domain();
    std::lock_guard lock(shared.mutex);
    const double now = platform::clock::toReferenceSeconds(platform::clock::now());
    if (qAbs(now - shared.lastSynchronisation) < kSynchronisationInterval)
        return;
    synchroniseLocked(shared);
    shared.lastSynchronisation = now;
}
