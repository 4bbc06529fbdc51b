/*
 * Keeps a process-wide cache of the flag-name table behind one mutex: the first FlagNameForFlag
 * loads it from the library copy or the bundled default, and SetFlagName edits the cached map and
 * writes all of it to the library file, which later runs then prefer.
 */
#include "support/FlagConfig.h"

#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "support/LibraryFolder.h"

#include <QFileInfo>
#include <QVariantMap>

#include <mutex>
#include <optional>

namespace {

const QString kNone = QStringLiteral("None");
const QString kName = QStringLiteral("Name");

// The table of flag names, loaded once. The preferences and the browser
// both reach it, so it is kept under a lock.
struct FlagNames {
    std::mutex mutex;
    std::optional<QVariantMap> table;
};

FlagNames &flagNames()
{
    static FlagNames names;
    return names;
}

QString flagConfigPath()
{
    return LibraryFolderPath() + QStringLiteral("/flagconfig.plist");
}

// The library's table; the bundle's default names until the library has
// its own copy.
QVariantMap loadTable()
{
    const QString libraryFile = flagConfigPath();
    QString error;
    // The library copy wins whenever it exists; only the bundled resource lookup can supply the
    // error that is logged.
    const QString source = QFileInfo::exists(libraryFile)
        ? libraryFile
        : platform::Bundle::mainBundle().pathForResource(
            QStringLiteral("FlagConfig"), QStringLiteral("plist"), QString(), &error);
    if (source.isEmpty()) {
        LogMessage(QStringLiteral("FlagConfig"), 0, QStringLiteral("Cannot read the flag names: %@"), error);
        return {};
    }
    const platform::plist::ReadResult read = platform::plist::readFile(source);
    // A failed read or a non-map root gives an empty table, which is still cached, so no later
    // call in this process retries the load.
    return read.ok() ? read.value.toMap() : QVariantMap();
}

} // namespace

QString FlagNameForFlag(qint64 flag)
{
    if (flag == 0)
        return kNone;
    FlagNames &names = flagNames();
    std::lock_guard lock(names.mutex);
    if (!names.table)
        names.table = loadTable();
    // Entries are keyed by the flag's decimal text: flag 3 reads the name stored in the map under
    // "3".
    const QString name = names.table->value(QString::number(flag)).toMap().value(kName).toString();
    return name.isEmpty() ? kNone : name;
}

void SetFlagName(qint64 flag, const QString &name)
{
    FlagNames &names = flagNames();
    std::lock_guard lock(names.mutex);
    if (flag == 0 || !names.table)
        return;
    const QString key = QString::number(flag);
    QVariantMap entry = names.table->value(key).toMap();
    entry.insert(kName, name);
    names.table->insert(key, entry);
    QString error;
    // The write happens with the lock held, so two renames cannot interleave their writes.
    if (!platform::plist::writeFile(flagConfigPath(), *names.table, platform::plist::Format::Xml, &error))
        LogMessage(QStringLiteral("FlagConfig"), 0, QStringLiteral("Cannot write the flag names: %@"), error);
}
