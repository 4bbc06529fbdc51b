#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

namespace helperprocess {

// A zip archive from outside, read member by member under limits that hold
// whatever its directory declares: how many entries it may have, and how many
// bytes all reads together may inflate, counting what is really inflated.
class ZipArchive {
public:
    static constexpr quint64 kMaxEntries = 10000;
    static constexpr qint64 kMaxInflatedBytes = 256LL * 1024 * 1024;

    explicit ZipArchive(const QString &path);
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // False when the file is no zip archive or has too many entries.
    bool isOpen() const { return file_ != nullptr; }
    QStringList memberNames();

    // Hands the inflated bytes of member `name` to `consume` chunk by chunk
    // until it answers false. False when the member is missing, encrypted,
    // damaged, longer than `maxBytes` or over the archive's budget; the
    // chunks handed until then were read.
    bool readMember(const QString &name, qint64 maxBytes, const std::function<bool(QByteArrayView)> &consume);
    // The whole member, or empty when `readMember` fails.
    QByteArray member(const QString &name, qint64 maxBytes);

private:
    void *file_ = nullptr;
    qint64 inflated_ = 0;
};

} // namespace helperprocess
