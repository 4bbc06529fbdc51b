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
    // A detach refused because a program holds a file or folder inside.
    bool busy = false;
};

enum class DetachMode {
    // Refused, as busy, while anything inside is open.
    IfIdle,
    // Unmounts whatever is open and stops the image's server, so that what
    // is still open inside fails instead of reading or writing the image.
    Force,
};

// Makes a new image folder at `imagePath` with the given capacity in bytes.
// An existing file or folder there is refused, never overwritten.
Outcome createImage(const QString &imagePath, const QByteArray &passphrase, quint64 capacity);
// Attaches the image at `mountPoint`, a folder that is made when missing; a
// stale empty one is made again, one that holds anything is refused and left
// as it is. An image attached anywhere already, under whatever path, is not
// attached twice. Nothing stays mounted when it fails.
Outcome attachImage(const QString &imagePath, const QString &mountPoint, const QByteArray &passphrase);
// Unmounts the image attached at `mountPoint`.
Outcome detachImage(const QString &mountPoint, DetachMode mode = DetachMode::IfIdle);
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
// Whether an image is attached at `mountPoint` and its server still answers;
// a server that died leaves the mount listed but every access failing.
Outcome checkAttached(const QString &mountPoint);

// The top folder of an image attached at a mount point, held open: what is
// written through it lands in the image, never on the bare mount point, even
// when the image is detached meanwhile.
class AttachedFolder {
public:
    // Opens it only while an image is attached there.
    static AttachedFolder open(const QString &mountPoint);
    AttachedFolder(AttachedFolder &&other) noexcept;
    AttachedFolder &operator=(AttachedFolder &&other) noexcept;
    AttachedFolder(const AttachedFolder &) = delete;
    AttachedFolder &operator=(const AttachedFolder &) = delete;
    ~AttachedFolder();

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    // Why it is not open.
    QString error() const { return error_; }

private:
    AttachedFolder(int descriptor, const QString &error);
    int descriptor_ = -1;
    QString error_;
};

// Writes `content` to `relativePath` inside the image attached at
// `mountPoint`, making its folders (owner only) and renaming a finished
// temporary file into place; refused when no image is attached there.
Outcome writeIntoAttached(const QString &mountPoint, const QString &relativePath, const QByteArray &content);

// Tests make images with a lower key-derivation cost (log2 of N; 0 keeps the
// tool's default) and use a shorter time-out for the tool.
void setKeyDerivationCostForTesting(int logN);
void setToolTimeoutForTesting(std::chrono::milliseconds timeout);

} // namespace platform::diskimage
