#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Encrypted disk images on this system: an image is a folder of enciphered
// files that the encrypting file system tool ("gocryptfs", FUSE) attaches at
// a mount point. The size of an image is a capacity this layer keeps in a
// small file beside it. Passphrases reach the tool only on its standard input.
namespace platform::diskimage {

struct Outcome {
    bool ok = false;
    // Why it failed, in words a log line or a dialog may show; it never holds
    // a passphrase nor anything of what the image holds.
    QString error;
};

// Makes a new image folder at `imagePath` with the given capacity in bytes.
// An existing file or folder there is refused, never overwritten.
Outcome createImage(const QString &imagePath, const QByteArray &passphrase, quint64 capacity);
// Attaches the image at `mountPoint`, a folder that is made when missing and
// must be empty. Nothing stays mounted when it fails.
Outcome attachImage(const QString &imagePath, const QString &mountPoint, const QByteArray &passphrase);
// Unmounts the image attached at `mountPoint`; a volume with open files is
// unmounted lazily, and goes away once they are closed.
Outcome detachImage(const QString &mountPoint);
// A wrong old passphrase fails with a text that holds "Authentication error".
Outcome changePassphrase(const QString &imagePath, const QByteArray &oldPassphrase, const QByteArray &newPassphrase);
// Sets a new capacity; refused below the bytes in use.
Outcome resizeImage(const QString &imagePath, quint64 capacity);

// The capacity in bytes; nothing when the image has none recorded.
std::optional<quint64> capacityOf(const QString &imagePath);
// The bytes the image's files take on the disk.
quint64 bytesInUse(const QString &imagePath);
// Where the capacity is kept: a file beside the image.
QString capacityFile(const QString &imagePath);

// Whether `mountPoint` is where this image is attached now.
bool isAttachedAt(const QString &imagePath, const QString &mountPoint);
// Every mount point where this image is attached now.
QStringList attachedMountPoints(const QString &imagePath);

// Tests make images with a lower key-derivation cost (log2 of N; 0 keeps the
// tool's default) and use a shorter time-out for the tool.
void setKeyDerivationCostForTesting(int logN);
void setToolTimeoutForTesting(std::chrono::milliseconds timeout);

} // namespace platform::diskimage
