/*
 * Finds files by which extended attributes they carry, walking folders directly rather than asking
 * an index. MetadataQueryScope holds one process-wide provider of root paths. fromText accepts
 * only existence terms such as "(name == *)" and "(name != *)", joined all by "&&" or all by "||".
 * run visits root files directly and folder contents recursively without following links, keeping
 * each path for which matches holds. matches lists the file's attribute names, checks each term
 * against its Spotlight key name, and then applies extraTest.
 */
#include "metadata/MetadataQuery.h"

#include "metadata/FileMeta.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex providerMutex;
std::function<QStringList()> rootsProvider;

enum class Kind { Missing, File, Folder, Other };

Kind kindWithoutFollowing(const QString &path)
{
    // lstat does not follow links, so a symbolic link root counts as Other and is skipped; a
    // failed call counts as Missing.
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Kind::Missing;
    if (S_ISREG(info.st_mode))
        return Kind::File;
    return S_ISDIR(info.st_mode) ? Kind::Folder : Kind::Other;
}

} // namespace

void MetadataQueryScope::setRootsProvider(std::function<QStringList()> provider)
{
    std::lock_guard lock(providerMutex);
    rootsProvider = std::move(provider);
}

bool MetadataQueryScope::isAvailable()
{
    std::lock_guard lock(providerMutex);
    return bool(rootsProvider);
}

// The provider is copied under the lock and called outside it, so a slow provider does not block
// setRootsProvider or isAvailable.
QStringList MetadataQueryScope::roots()
{
    std::function<QStringList()> provider;
    {
        std::lock_guard lock(providerMutex);
        provider = rootsProvider;
    }
    return provider ? provider() : QStringList();
}

std::optional<MetadataQuery> MetadataQuery::fromText(const QString &text)
{
    // termPattern captures the attribute name and the operator; leftoverPattern requires that only
    // spaces and parentheses remain once the terms and joiners are removed.
    static const QRegularExpression termPattern(QStringLiteral(R"(\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*(==|!=)\s*\*\s*\))"));
    static const QRegularExpression leftoverPattern(QStringLiteral(R"(^[\s()]*$)"));
    MetadataQuery query;
    QString rest = text;
    for (const QRegularExpressionMatch &match : termPattern.globalMatch(text)) {
        query.terms.push_back({match.captured(1), match.captured(2) == QLatin1String("==")});
        rest.replace(match.captured(0), QString());
    }
    const bool hasAnd = rest.contains(QLatin1String("&&"));
    query.matchAny = rest.contains(QLatin1String("||"));
    rest.remove(QLatin1String("&&")).remove(QLatin1String("||"));
    // For example, "(a == *) || (b != *)" gives a must exist, b must not, matching either. "(a ==
    // *) && (b == *) || (c == *)" is rejected, as is text with no terms or with other leftovers.
    if (query.terms.empty() || (hasAnd && query.matchAny) || !leftoverPattern.match(rest).hasMatch())
        return std::nullopt;
    return query;
}

bool MetadataQuery::matches(const QString &path) const
{
    QStringList names;
    // With no terms the listing is skipped. A failed listing means no match.
    if (!terms.empty() && platform::xattr::list(path, &names) != 0)
        return false;
    auto holds
        = [&](const Term &term) { return names.contains(FileMeta::spotlightKey(term.attribute)) == term.mustExist; };
    const bool attributesMatch = terms.empty()
        || (matchAny ? std::any_of(terms.cbegin(), terms.cend(), holds)
                     : std::all_of(terms.cbegin(), terms.cend(), holds));
    return attributesMatch && (!extraTest || extraTest(path));
}

QStringList MetadataQuery::run(
    const QStringList &roots, qsizetype maxCount, const std::function<bool()> &cancelled) const
{
    QStringList found;
    QSet<QString> seen;
    // seen keeps a path from being added twice when roots overlap. Returning false ends the whole
    // run, once the cap is reached or the cancel check is true; a negative maxCount means no cap.
    auto visit = [&](const QString &path) {
        if (!seen.contains(path) && matches(path)) {
            seen.insert(path);
            found << path;
        }
        return (maxCount < 0 || found.size() < maxCount) && !(cancelled && cancelled());
    };
    for (const QString &root : roots) {
        const Kind kind = kindWithoutFollowing(root);
        // A stop while visiting a file root ends the run over the remaining roots too.
        if (kind == Kind::File && !visit(root))
            break;
        if (kind != Kind::Folder)
            continue;
        // Hidden files are included; symbolic links are left out.
        QDirIterator walk(root, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
        bool goOn = true;
        while (goOn && walk.hasNext())
            goOn = visit(walk.next());
        if (!goOn)
            break;
    }
    return found;
}
