#pragma once

#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>
#include <QVariant>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

// The program's settings: the bundle identifier's domain, kept as a property
// list in the XDG config folder, over the defaults registered at start.
// Safe to use from any thread; changes reach the file shortly after they are
// made, at synchronize() and when the object is destroyed.
class UserDefaults {
public:
    static UserDefaults &standardUserDefaults();
    // Posted on the default notification centre, on the changing thread,
    // after a key's stored value was set or removed; the object is the key.
    static const QString kKeyDidChangeNotification;
    // Drops the shared object (writing what is pending) so that the next
    // standardUserDefaults() reads the file of the current HOME again. For
    // tests: no reference to the old object may still be in use.
    static void resetStandardUserDefaults();

    // The settings kept in the property-list file `filePath`.
    explicit UserDefaults(QString filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const { return filePath_; }

    // Values registered as text are converted by the prefix of their key:
    // "Bool_" (YES/NO/true/false/1/0), "Int_", "String_", "Data_" (base64)
    // and "Point_" ("{x, y}"). Registered values are never written.
    void registerDefaults(const QVariantMap &registrationDictionary);

    QVariant objectForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QPointF pointForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;

    // Stores `value` as the file will give it back; an invalid QVariant
    // removes the key. A value the file cannot carry is refused (false) with
    // a log line.
    bool setObject(const QVariant &value, const QString &key);
    void setBool(bool value, const QString &key);
    void setInteger(qint64 value, const QString &key);
    void setDouble(double value, const QString &key);
    void setString(const QString &value, const QString &key);
    // Stored as the text "{x, y}".
    void setPoint(const QPointF &value, const QString &key);
    void removeObjectForKey(const QString &key);

    // Writes pending changes now; false when they could not be written.
    bool synchronize();
    // The registered values overlaid with the written ones.
    QVariantMap dictionaryRepresentation() const;

private:
    void load();
    void setAside(const QString &reason);
    // Called with mutex_ held.
    void markChanged();
    void writeSoon();
    bool writeIfDirty();

    const QString filePath_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    QVariantMap registered_;
    QVariantMap values_;
    bool dirty_ = false;
    bool writeRequested_ = false;
    bool stopping_ = false;
    // False when a file we could not read could not be set aside either.
    bool writable_ = true;
    // Keeps whole writes in order: a later snapshot never lands before an
    // earlier one.
    std::mutex writeMutex_;
    std::thread writer_;
};

// The standard settings, which every module's settings header reads and
// writes.
inline UserDefaults &settings()
{
    return UserDefaults::standardUserDefaults();
}

// A module's settings keys with the values registered for them, in the order
// the module lists them.
using RegisteredDefaults = QList<QPair<QString, QVariant>>;
// Registers `defaults` with the standard settings.
void registerDefaults(const RegisteredDefaults &defaults);

} // namespace platform
