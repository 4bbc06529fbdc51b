#pragma once

#include <QString>
#include <QVariantMap>

// The one piece of code that touches the SafeBox image: creates, attaches,
// detaches, re-keys and resizes it through the disk-image layer, and finds an
// attachment left by an earlier run. Every operation blocks until done; the
// request client runs them on its own queue.
class SafeBoxCreator {
public:
    // initWithSafeBoxPath:Parameter: ("Password" and "NewPassword" in
    // `parameter` already hold request values, never typed passwords).
    SafeBoxCreator(const QString &safeBoxPath, const QVariantMap &parameter);

    bool creator(QString *error);
    // The mount point and the device (an opaque text that detach takes back).
    // A success opens the image's session and removes what copies cut short
    // left inside.
    bool attach(QString &mountPoint, QString &disk, QString *error);
    // Refused while busy unless `force`.
    bool detach(const QString &disk, bool force, QString *error);
    bool change(QString *error);
    // Needs the key of the image's open session as "P".
    bool resize(QString *error);
    // Detaches the image when an earlier run left it attached.
    void logoutCheck();

    // The passphrase the image is keyed with, from a request value.
    static QString pathWithString(const QString &requestValue);
    // The hidden mount point of the image at `safeBoxPath`: ".<hash of the
    // library folder>" in the user's runtime folder, never inside the library,
    // where backup and sync tools would take the files in the clear. Empty
    // when there is neither a runtime folder nor a private temporary one.
    static QString mountPointForImage(const QString &safeBoxPath);
    // The capacity of the image and the bytes its files take.
    static quint64 capacityOfImage(const QString &safeBoxPath);
    static quint64 bytesInUseOfImage(const QString &safeBoxPath);

private:
    QByteArray passphraseOf(const QString &key) const;

    QString safeBoxPath_;
    QVariantMap parameter_;
};
