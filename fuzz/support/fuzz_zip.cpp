// Feeds arbitrary bytes to the zip reader as an archive and extracts it into
// a scratch folder under small limits. Besides crashes, it stops on any file
// that appears outside the extraction folder.
#include "support/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The scratch area: the archive file, the extraction folder, and a sibling
// that must stay empty.
struct Scratch {
    QTemporaryDir root;
    QString archive = root.path() + QStringLiteral("/input.zip");
    QString target = root.path() + QStringLiteral("/inner/target");
    QString sibling = root.path() + QStringLiteral("/inner/sibling");
    Scratch()
    {
        QDir().mkpath(sibling);
        QFile::link(sibling, root.path() + QStringLiteral("/inner/target-link"));
    }
};

Scratch &scratch()
{
    static Scratch instance;
    return instance;
}

bool onlyExpectedEntries(const QString &folder, const QStringList &expected)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) == expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Scratch &area = scratch();
    QFile archiveFile(area.archive);
    if (!archiveFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    archiveFile.write(reinterpret_cast<const char *>(data), qint64(size));
    archiveFile.close();

    QDir().mkpath(area.target);
    // A link inside the target that an entry might try to write through.
    QFile::link(area.sibling, area.target + QStringLiteral("/link"));
    {
        ZipArchive archive;
        archive.setExtractionLimits(64, 1 << 20);
        if (archive.UnzipOpenFile(area.archive))
            archive.UnzipFileTo(area.target, true);
    }
    const bool contained = onlyExpectedEntries(area.sibling, {})
        && onlyExpectedEntries(area.root.path(), {QStringLiteral("inner"), QStringLiteral("input.zip")})
        && onlyExpectedEntries(area.root.path() + QStringLiteral("/inner"),
            {QStringLiteral("sibling"), QStringLiteral("target"), QStringLiteral("target-link")});
    if (!contained)
        std::abort();
    QDir(area.target).removeRecursively();
    return 0;
}
