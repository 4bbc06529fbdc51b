/*
 * Keeps settings in two maps, registered defaults and written values, both guarded by mutex_, and
 * persists only the written ones as an XML property list. Each change marks the object dirty and
 * wakes a writer thread started in the constructor. That thread waits kWriteDelay for more
 * changes, then writes a snapshot through writeIfDirty, which synchronize() and the destructor
 * also call. Reads look in the written map first, then the registered one, and the typed getters
 * convert text with the same parsers used for registered text. A shared standard object is created
 * lazily under standardMutex.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

namespace {

const QString kLogTag = QStringLiteral("UserDefaults");
// Changes made within this time after the first one go out in one write.
constexpr std::chrono::milliseconds kWriteDelay {200};

// Ignores case and surrounding spaces: " YES" gives true and "No" gives false. Anything else,
// including empty text, gives nullopt, so each caller picks its own fallback.
std::optional<bool> boolFromText(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("yes") || word == QLatin1String("true") || word == QLatin1String("1"))
        return true;
    if (word == QLatin1String("no") || word == QLatin1String("false") || word == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// Both the conversion and the digit pattern must accept the trimmed text. " -42 " gives -42, while
// "4.2", "1e3" or a value beyond the qlonglong range gives nullopt.
std::optional<QVariant> integerFromText(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const qlonglong number = text.trimmed().toLongLong(&ok);
    if (!ok || !digits.match(text.trimmed()).hasMatch())
        return std::nullopt;
    return QVariant(number);
}

std::optional<QPointF> pointFromText(const QString &text)
{
    // Matches "{x, y}" with optional spaces around each part, so " { 1.5 , -2 } " gives (1.5, -2).
    // Without a match both flags stay false, so text without braces or "{1, a}" gives nullopt.
    static const QRegularExpression point(QStringLiteral("^\\s*\\{\\s*([^,\\s]+)\\s*,\\s*([^}\\s]+)\\s*\\}\\s*$"));
    const QRegularExpressionMatch match = point.match(text);
    bool xOk = false;
    bool yOk = false;
    const double x = match.hasMatch() ? match.captured(1).toDouble(&xOk) : 0;
    const double y = match.hasMatch() ? match.captured(2).toDouble(&yOk) : 0;
    if (!xOk || !yOk)
        return std::nullopt;
    return QPointF(x, y);
}

// Uses the shortest form that reads back as the same doubles, so pointFromText returns the exact
// point; (0.1, 2) becomes "{0.1, 2}".
QString textFromPoint(const QPointF &point)
{
    return QStringLiteral("{%1, %2}")
        .arg(QString::number(point.x(), 'g', QLocale::FloatingPointShortest),
            QString::number(point.y(), 'g', QLocale::FloatingPointShortest));
}

// How a registered text becomes a value, by the prefix of its key.
struct PrefixConversion {
    QLatin1StringView prefix;
    // Returns nullopt when the text does not fit the prefix's type, which makes registerDefaults
    // skip that entry.
    std::function<std::optional<QVariant>(const QString &)> convert;
};

// Built once on first use. The first matching prefix wins; none of these prefixes begins another,
// so their order does not change the result.
const std::vector<PrefixConversion> &prefixConversions()
{
    static const std::vector<PrefixConversion> conversions {
        {QLatin1StringView("Bool_"),
            [](const QString &text) -> std::optional<QVariant> {
                if (const auto flag = boolFromText(text))
                    return QVariant(*flag);
                return std::nullopt;
            }},
        {QLatin1StringView("Int_"), integerFromText},
        {QLatin1StringView("String_"), [](const QString &text) -> std::optional<QVariant> { return text; }},
        {QLatin1StringView("Data_"),
            [](const QString &text) -> std::optional<QVariant> {
                // Decodes strictly: any character outside base64 makes the whole entry refused
                // rather than dropped from the data.
                auto decoded = QByteArray::fromBase64Encoding(
                    text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    return std::nullopt;
                return QVariant(*decoded);
            }},
        {QLatin1StringView("Point_"),
            [](const QString &text) -> std::optional<QVariant> {
                if (const auto point = pointFromText(text))
                    return QVariant(*point);
                return std::nullopt;
            }},
    };
    return conversions;
}

// The registered value for `key`, converted by its prefix when it is text.
std::optional<QVariant> registeredValue(const QString &key, const QVariant &value)
{
    // Only text is converted. A value already registered as a number, list or map is kept as
    // given, and so is text whose key has no known prefix.
    if (value.metaType().id() != QMetaType::QString)
        return value;
    for (const PrefixConversion &conversion : prefixConversions())
        if (key.startsWith(conversion.prefix))
            return conversion.convert(value.toString());
    return value;
}

bool isNumber(const QVariant &value)
{
    // Bool counts as a number, so boolForKey and integerForKey read a stored true as 1, and
    // stringForKey gives "true".
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

bool isText(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

QString standardFilePath()
{
    // The file is named after the bundle identifier macro, placed directly in the writable generic
    // config folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/" PAPERLOFT_BUNDLE_ID ".plist");
}

// Guards only the creation and reset of the shared object, not its use.
std::mutex standardMutex;

// A file may hold what our own writes refuse (a key with a NUL, read from a
// binary file); kept, it would make every later save fail and so lose every
// change. Such entries are dropped when the file is read.
QVariantMap entriesTheFileCarries(const QVariantMap &values)
{
    QVariantMap kept;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QString error;
        // Each entry is tried alone as a one-key XML write. An empty result means it cannot be
        // saved, so only that entry is lost.
        if (!plist::write(QVariantMap {{it.key(), it.value()}}, plist::Format::Xml, &error).isEmpty()) {
            kept.insert(it.key(), it.value());
            continue;
        }
        // A NUL in the key is made visible as \0 in the log line.
        QString printable = it.key();
        printable.replace(QChar(0), QStringLiteral("\\0"));
        log(kLogTag, LogError, QStringLiteral("Setting \"%1\" dropped: it cannot be saved (%2)").arg(printable, error));
    }
    return kept;
}

std::unique_ptr<UserDefaults> &standardObject()
{
    static std::unique_ptr<UserDefaults> object;
    return object;
}

} // namespace

const QString UserDefaults::kKeyDidChangeNotification = QStringLiteral("UserDefaultsKeyDidChange");

UserDefaults &UserDefaults::standardUserDefaults()
{
    std::lock_guard lock(standardMutex);
    std::unique_ptr<UserDefaults> &object = standardObject();
    // Created on first use with the path of the current config folder. Later calls return the same
    // object until resetStandardUserDefaults.
    if (!object)
        object = std::make_unique<UserDefaults>(standardFilePath());
    return *object;
}

void UserDefaults::resetStandardUserDefaults()
{
    // The old object is moved out under the lock but destroyed after the lock is released. Its
    // destructor's final write therefore does not hold standardMutex, and a concurrent caller can
    // already get a new object.
    std::unique_ptr<UserDefaults> old;
    {
        std::lock_guard lock(standardMutex);
        old = std::move(standardObject());
    }
}

UserDefaults::UserDefaults(QString filePath)
    : filePath_(std::move(filePath))
{
    // load() runs before the writer thread starts, so that thread never sees values_ while it is
    // being filled.
    load();
    writer_ = std::thread(&UserDefaults::writeSoon, this);
}

UserDefaults::~UserDefaults()
{
    {
        // stopping_ is set under the lock so the writer cannot miss the wake-up between checking
        // its predicate and waiting.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
    // After join, the last write happens on this thread and picks up any change the writer had not
    // reached.
    writeIfDirty();
}

void UserDefaults::load()
{
    // A missing file is not an error: the settings start empty and the first write creates the
    // file.
    if (!QFileInfo::exists(filePath_))
        return;
    const plist::ReadResult result = plist::readFile(filePath_);
    // A readable file whose top level is not a dictionary is handled like a corrupt one.
    if (result.ok() && result.value.metaType().id() == QMetaType::QVariantMap)
        values_ = entriesTheFileCarries(result.value.toMap());
    else
        setAside(result.ok() ? QStringLiteral("it does not hold a dictionary") : result.error);
}

// An unreadable file is kept for whoever wants to look at it, never replaced
// silently.
void UserDefaults::setAside(const QString &reason)
{
    // The suffix is the UTC time down to milliseconds, so repeated set-asides get distinct names.
    const QString aside = filePath_ + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    if (QFile::rename(filePath_, aside)) {
        log(kLogTag, LogError,
            QStringLiteral("Settings file %1 is unreadable (%2); moved to %3, starting empty")
                .arg(filePath_, reason, aside));
        return;
    }
    // With the file neither read nor moved, writing would replace it. writeIfDirty refuses from
    // now on, and changes live only in memory.
    writable_ = false;
    log(kLogTag, LogError,
        QStringLiteral("Settings file %1 is unreadable (%2) and cannot be moved aside; changes will not be saved")
            .arg(filePath_, reason));
}

void UserDefaults::registerDefaults(const QVariantMap &registrationDictionary)
{
    std::lock_guard lock(mutex_);
    for (auto it = registrationDictionary.cbegin(); it != registrationDictionary.cend(); ++it) {
        // Text that does not convert by its key's prefix is logged and skipped, keeping any
        // earlier registration of that key. A converting value replaces an earlier one.
        if (const auto value = registeredValue(it.key(), it.value()))
            registered_.insert(it.key(), *value);
        else
            log(kLogTag, LogError,
                QStringLiteral("Registered default %1 = \"%2\" does not fit its key; ignored")
                    .arg(it.key(), it.value().toString()));
    }
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(mutex_);
    // A written value hides the registered one even when they are equal; removing it shows the
    // default again.
    const auto written = values_.constFind(key);
    if (written != values_.constEnd())
        return *written;
    return registered_.value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // Lists, maps, data and points give empty text rather than their QVariant string conversion.
    return isText(value) || isNumber(value) ? value.toString() : QString();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // Text is read with the same words as a registered Bool_ value, and unknown text is false. A
    // number is true when it is not zero, so 0.5 gives true.
    if (isText(value))
        return boolFromText(value.toString()).value_or(false);
    return isNumber(value) && value.toDouble() != 0;
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // Text must be a whole integer, so "3.7" stored as text gives 0.
    if (isText(value))
        return integerFromText(value.toString()).value_or(0).toLongLong();
    return isNumber(value) ? value.toLongLong() : 0;
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return isText(value) || isNumber(value) ? value.toDouble() : 0;
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // Only a value held as bytes counts. Text is not decoded here; base64 is read only for
    // registered Data_ values.
    return value.metaType().id() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QPointF UserDefaults::pointForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.metaType().id() == QMetaType::QPointF)
        return value.toPointF();
    // setPoint stores text, so the text form is the usual case; a QPointF comes from a registered
    // Point_ value.
    return isText(value) ? pointFromText(value.toString()).value_or(QPointF()) : QPointF();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

bool UserDefaults::setObject(const QVariant &value, const QString &key)
{
    // An invalid QVariant removes the key and reports success, even when the key was absent.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return true;
    }
    // Through the file's own form, so that what is read now is what a later
    // start reads from the file.
    QString error;
    // A failed write leaves error set, and that message is logged in preference to the read error.
    const plist::ReadResult stored = plist::readXml(plist::write(value, plist::Format::Xml, &error));
    if (!stored.ok()) {
        log(kLogTag, LogError,
            QStringLiteral("Setting %1 not stored: %2").arg(key, error.isEmpty() ? stored.error : error));
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        values_.insert(key, stored.value);
        markChanged();
    }
    // Posted after the lock is released, so observers can read or set keys from their handlers
    // without deadlocking on mutex_.
    NotificationCenter::defaultCenter().post(kKeyDidChangeNotification, key);
    return true;
}

void UserDefaults::setBool(bool value, const QString &key)
{
    setObject(value, key);
}

void UserDefaults::setInteger(qint64 value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}

void UserDefaults::setDouble(double value, const QString &key)
{
    setObject(value, key);
}

void UserDefaults::setString(const QString &value, const QString &key)
{
    setObject(value, key);
}

void UserDefaults::setPoint(const QPointF &value, const QString &key)
{
    // Stores text, not a QPointF: pointForKey parses it back, and stringForKey returns it as
    // written.
    setObject(textFromPoint(value), key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    {
        std::lock_guard lock(mutex_);
        // Removing an absent key neither schedules a write nor posts a notification.
        if (values_.remove(key) == 0)
            return;
        markChanged();
    }
    NotificationCenter::defaultCenter().post(kKeyDidChangeNotification, key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex_);
    // Written values replace registered ones key by key.
    QVariantMap all = registered_;
    all.insert(values_);
    return all;
}

bool UserDefaults::synchronize()
{
    return writeIfDirty();
}

void UserDefaults::markChanged()
{
    // dirty_ means the file is behind. writeRequested_ wakes the writer and is cleared when it
    // starts writing.
    dirty_ = true;
    writeRequested_ = true;
    wake_.notify_all();
}

// The writer thread: after a change, waits a moment for more, then writes.
void UserDefaults::writeSoon()
{
    std::unique_lock lock(mutex_);
    while (true) {
        // Sleeps until a change or a stop arrives.
        wake_.wait(lock, [this] { return stopping_ || writeRequested_; });
        if (stopping_)
            return;
        // After the first change it waits the full kWriteDelay, so sets within it share one write;
        // ten sets over 150 ms give one file write. Stopping cuts the wait short, and the write
        // still follows.
        wake_.wait_for(lock, kWriteDelay, [this] { return stopping_; });
        // Cleared before writing, so a change made during the write sets it again and causes
        // another write.
        writeRequested_ = false;
        lock.unlock();
        writeIfDirty();
        lock.lock();
    }
}

bool UserDefaults::writeIfDirty()
{
    // Taken before the snapshot, so the writer thread, synchronize() and the destructor write
    // their snapshots in the order they took them.
    std::lock_guard writeLock(writeMutex_);
    QVariantMap snapshot;
    {
        std::lock_guard lock(mutex_);
        // Nothing pending counts as success, so synchronize() returns true when there is nothing
        // to write.
        if (!dirty_)
            return true;
        if (!writable_)
            return false;
        snapshot = values_;
        // Cleared before writing, so a change made during the write marks the object dirty again
        // instead of being lost.
        dirty_ = false;
    }
    QString error;
    if (QDir().mkpath(QFileInfo(filePath_).absolutePath())
        && plist::writeFile(filePath_, snapshot, plist::Format::Xml, &error))
        return true;
    log(kLogTag, LogError, QStringLiteral("Cannot write settings to %1: %2").arg(filePath_, error));
    std::lock_guard lock(mutex_);
    // Set again on failure, so a later change, synchronize() or the destructor tries the write
    // again.
    dirty_ = true;
    return false;
}

void registerDefaults(const RegisteredDefaults &defaults)
{
    // A later pair with the same key replaces an earlier one in the map.
    QVariantMap registration;
    for (const auto &[key, value] : defaults)
        registration.insert(key, value);
    UserDefaults::standardUserDefaults().registerDefaults(registration);
}

} // namespace platform
