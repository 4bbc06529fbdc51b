/*
 * Finds the documents of the library's Trash whose file presence disagrees with their missing
 * mark, then sets or clears that mark and words what the user is told. `find` reads the store
 * directly on a worker, while `mark` applies the changes through `DocumentEdits` on the main
 * thread. `check` joins the two: it sends `find` to the global queue and hands its `Found` to a
 * callback built by `tiedFromWorker`, which marks and then calls `done`. `startWords` and
 * `putBackWords` build localized sentences from the titles using `titleList`.
 */
#include "dialogs/TrashFileCheck.h"

#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "database/QWCoreDataAction.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedCount.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Tied.h"

#include <algorithm>

using namespace platform::objectstore;

namespace {

const QString kLogTag = QStringLiteral("Trash");

// A long list of titles names the first of them and counts the others.
constexpr qsizetype kNamedTitles = 10;

// The titles in alphabetical order, quoted, those past the first few counted.
QString titleList(QStringList titles)
{
    // `titles` is taken by value, so this case-insensitive sort reorders a copy and leaves the
    // caller's list as it was.
    std::sort(titles.begin(), titles.end(),
        [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList named;
    // `mid(0, kNamedTitles)` yields at most ten titles, and all of them when there are fewer.
    for (const QString &title : titles.mid(0, kNamedTitles))
        named.append(QStringLiteral("\u201c%1\u201d").arg(title));
    // For example, 13 titles name 10 and add "and 3 more"; with 10 or fewer, no count is added.
    if (titles.size() > named.size())
        named.append(platform::localized(QStringLiteral("and %1 more")).arg(titles.size() - named.size()));
    return named.join(QStringLiteral(", "));
}

// The words for the documents of these titles, which name them at "%@".
QString wordsNaming(const QStringList &titles, const QString &one, const QString &many)
{
    // `localizedCount` picks the singular or plural sentence by the count, and its "%@" is then
    // filled with the quoted list.
    return platform::format(platform::localizedCount(titles.size(), one, many), titleList(titles));
}

} // namespace

TrashFileCheck::Found TrashFileCheck::find()
{
    Found found;
    QWCoreDataAction::lookupWithBlockInStore([&found](ManagedObjectContext &context) {
        const auto records = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"),
            Predicate::parse(QStringLiteral("isTrash == YES && isNeedDelete == NO")), std::nullopt, &context);
        for (const ManagedObjectPtr &object : records) {
            const auto *document = dynamic_cast<const DBFileInfo *>(object.get());
            if (!document)
                continue;
            const bool there = DBHelper::fileIsThere(DBHelper::CombinFileAbsolutePath(document));
            // Only the two mismatched cases are collected: a file gone without the mark, or a file
            // present with it. A document that is both gone and already marked, or present and
            // unmarked, is left alone.
            if (!there && !document->isLost()) {
                found.gone.push_back(document->objectID());
                found.goneTitles.append(document->title());
            } else if (there && document->isLost()) {
                found.back.push_back(document->objectID());
            }
        }
    });
    return found;
}

TrashFileCheck::Outcome TrashFileCheck::mark(DocumentEdits &edits, const Found &found)
{
    Outcome outcome;
    if (found.gone.empty() && found.back.empty())
        return outcome;
    LogMessage(kLogTag, 1, QStringLiteral("%d documents of the Trash have lost their files, %d have them back"),
        int(found.gone.size()), int(found.back.size()));
    const DocumentEditResult gone = edits.apply(found.gone, documentchange::FileGone {true});
    const DocumentEditResult back = edits.apply(found.back, documentchange::FileGone {false});
    // Both edits run even when the first fails to save. The error reported is the first failure:
    // `gone`'s error if that save failed, else `back`'s, which is empty when both saved.
    outcome.error = gone.saved() ? back.saveError : gone.saveError;
    outcome.goneTitles = found.goneTitles;
    return outcome;
}

void TrashFileCheck::check(DocumentEdits &edits, QObject *receiver, std::function<void(const Outcome &)> done)
{
    auto back = platform::tiedFromWorker(receiver, [&edits, done = std::move(done)](const Found &found) {
        const Outcome outcome = mark(edits, found);
        if (done)
            done(outcome);
    });
    platform::dispatch::async(platform::dispatch::globalQueue(), [back] { back(find()); });
}

QString TrashFileCheck::startWords(const Outcome &outcome)
{
    // With no newly gone titles, nothing is said, even if marking the documents that came back
    // failed to save.
    if (outcome.goneTitles.isEmpty())
        return {};
    QString words = wordsNaming(outcome.goneTitles,
        QStringLiteral("The file of a document in the Trash is gone: %@. It cannot be put back, and stays in the "
                       "Trash marked as missing; Empty Trash removes it."),
        QStringLiteral("The files of documents in the Trash are gone: %@. They cannot be put back, and stay in "
                       "the Trash marked as missing; Empty Trash removes them."));
    if (!outcome.error.isEmpty())
        words += u' '
            + platform::format(platform::localized(QStringLiteral("The mark could not be saved: %@")), outcome.error);
    return words;
}

QString TrashFileCheck::putBackWords(const QStringList &titles)
{
    if (titles.isEmpty())
        return {};
    return wordsNaming(titles,
        QStringLiteral("%@ cannot be put back because its file is gone. It stays in the Trash; Empty Trash "
                       "removes it."),
        QStringLiteral("These documents cannot be put back because their files are gone: %@. They stay in the "
                       "Trash; Empty Trash removes them."));
}
