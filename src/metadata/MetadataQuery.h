#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Where metadata queries look: the files the library knows (its documents and
// its watched folders), given by the library. Without a provider no query can
// run, as on a machine without a search index.
class MetadataQueryScope {
public:
    static void setRootsProvider(std::function<QStringList()> provider);
    static bool isAvailable();
    // Files and folders to walk.
    static QStringList roots();
};

// This system's search for files by their metadata attributes: a walk over
// the scope's files and folders (never following a symbolic link) testing
// each regular file. A Spotlight attribute A is the file's attribute
// "com.apple.metadata:A".
class MetadataQuery {
public:
    struct Term {
        QString attribute;
        bool mustExist = true;
    };

    // Understands terms "(A == *)" and "(A != *)" joined by "&&" or by "||",
    // in any parentheses; nothing for other texts.
    static std::optional<MetadataQuery> fromText(const QString &text);

    std::vector<Term> terms;
    bool matchAny = false;
    // A further test of a matching file, e.g. its kind or date.
    std::function<bool(const QString &path)> extraTest;

    bool matches(const QString &path) const;
    // The matching files under `roots`, each once, at most `maxCount` (-1: all);
    // stops early when `cancelled` answers true.
    QStringList run(
        const QStringList &roots, qsizetype maxCount = -1, const std::function<bool()> &cancelled = {}) const;
};
