// paperloft2-search LIBRARY QUERY: prints the absolute path of every
// document of the library whose text matches the query, one a line. It
// only reads the index, so it is safe while the application runs.

#include "platform/searchindex/SearchIndex.h"

#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: paperloft2-search LIBRARY QUERY\n");
        return 2;
    }
    const QString library = QString::fromLocal8Bit(argv[1]);
    const QString query = QString::fromLocal8Bit(argv[2]);
    const QString indexPath = library + QStringLiteral("/Index/contentIndex.index");
    QString error;
    const auto search = platform::searchindex::IndexSearch::openReadOnly(indexPath, query, &error);
    if (!search) {
        std::fprintf(stderr, "paperloft2-search: cannot read %s: %s\n", qPrintable(indexPath), qPrintable(error));
        return 1;
    }
    std::vector<platform::searchindex::IndexMatch> matches;
    bool more = true;
    while (more) {
        matches.clear();
        more = search->findMatches(1000, std::chrono::milliseconds(1000), matches);
        for (const auto &match : matches)
            std::printf("%s\n", match.path.toLocal8Bit().constData());
    }
    return 0;
}
