/*
 * Finishes at start-up the trash and tag work the last run left half done, and turns each outcome
 * into sentences for the user. settleAtStart runs three repairs through the document edits; each
 * gives a record of what it did, and each record becomes one paragraph. A paragraph with nothing
 * to say is empty and dropped, so a start with nothing to report returns an empty string. Document
 * counts are phrased through documentsText and counted, which choose the singular or plural form.
 */
#include "app/UnfinishedWork.h"

#include "database/DocumentEdits.h"
#include "dialogs/TrashEmptying.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/LocalizedCount.h"

#include <QStringList>

using platform::localized;

namespace unfinishedwork {

namespace {

QString documentsText(size_t count)
{
    // One document gets its own wording; every other count, zero included, uses the number, e.g.
    // "3 documents".
    return count == 1 ? localized(QStringLiteral("1 document"))
                      : localized(QStringLiteral("%1 documents")).arg(qulonglong(count));
}

// The words for `count` documents, one or many; empty for none.
QString counted(size_t count, const QString &one, const QString &many)
{
    // localizedCount chooses the one or many form for the count, then its %1 is filled with the
    // document phrase: a count of 2 gives the many form with "2 documents".
    return count == 0 ? QString() : platform::localizedCount(qint64(count), one, many).arg(documentsText(count));
}

// Of an Empty Trash the last run did not finish: which documents went, and
// which stay in the library's Trash with their files.
QString emptiedMessage(const TrashEmptying::Unfinished &unfinished)
{
    // An error outranks the counts: only the error message is returned.
    if (!unfinished.error.isEmpty())
        return localized(QStringLiteral("The last run ended before the Trash was emptied, and the documents whose "
                                        "files went to the desktop's Trash could not be taken out of the library "
                                        "now. This is done when the program starts next. %1"))
            .arg(unfinished.error);
    // Nothing emptied and nothing kept means no message.
    if (unfinished.emptied == 0 && unfinished.kept == 0)
        return {};
    QStringList words {localized(QStringLiteral("The last run ended before the Trash was emptied."))};
    words.append(counted(unfinished.emptied,
        QStringLiteral("%1 whose file had gone to the desktop's Trash is emptied from the library's Trash now."),
        QStringLiteral("%1 whose files had gone to the desktop's Trash are emptied from the library's Trash now.")));
    words.append(counted(unfinished.kept,
        QStringLiteral("%1 stays in the library's Trash with its file; Empty Trash removes it."),
        QStringLiteral("%1 stay in the library's Trash with their files; Empty Trash removes them.")));
    // Drops the sentence for a zero count; e.g. emptied 3 and kept 0 leaves the opening sentence
    // and the emptied sentence.
    words.removeAll(QString());
    return words.join(u' ');
}

// Of a Move to Trash or a Put Back the last run did not finish.
QString trashChangeMessage(const DocumentEdits::FinishedTrashChanges &finished)
{
    if (!finished.error.isEmpty())
        return localized(QStringLiteral("The last run ended before a Move to Trash or Put Back was finished, and "
                                        "it could not be finished now. It is finished when the program starts "
                                        "next. %1"))
            .arg(finished.error);
    // With every count zero, the list holds only empty strings and the result is empty.
    QStringList words {counted(finished.trashed,
                           QStringLiteral("The last run ended before %1 was moved to the Trash; the move is "
                                          "finished now, and it is in the Trash."),
                           QStringLiteral("The last run ended before %1 were all moved to the Trash; the move is "
                                          "finished now, and they are all in the Trash.")),
        counted(finished.putBack,
            QStringLiteral("The last run ended before %1 was put back from the Trash; it is put back now."),
            QStringLiteral("The last run ended before %1 were all put back from the Trash; they are all put back "
                           "now.")),
        counted(finished.withoutFile,
            QStringLiteral("%1 stays in the Trash, as its file is gone; Empty Trash removes it."),
            QStringLiteral("%1 stay in the Trash, as their files are gone; Empty Trash removes them."))};
    words.removeAll(QString());
    return words.join(u' ');
}

// Of a change of tags or authors in steps the last run did not finish.
QString takenBackMessage(const TagChangeOutcome &outcome)
{
    if (outcome.documents == 0)
        return {};
    const QString documents = documentsText(outcome.documents);
    // If authors were not taken back, it reads as tags alone; if both were taken back, as both;
    // otherwise as authors alone.
    const QString what = !outcome.authorsTakenBack ? localized(QStringLiteral("tags"))
        : outcome.tagsTakenBack                    ? localized(QStringLiteral("tags and authors"))
                                                   : localized(QStringLiteral("authors"));
    // A multi-argument arg fills the lowest marker first: %1 gets the documents, %2 the error and
    // %3 what changed.
    if (!outcome.ok())
        return localized(QStringLiteral("The last run ended before a change of %3 of %1 was finished, and it "
                                        "could not be taken back now. It is taken back when the program starts "
                                        "next. %2"))
            .arg(documents, outcome.error, what);
    // Here %1 is the documents and %2 is what changed, used twice.
    return localized(QStringLiteral("The last run ended before a change of %2 was finished, so it has been "
                                    "taken back for %1: the %2 it added are gone and those it removed are "
                                    "back, and every later change is kept."))
        .arg(documents, what);
}

} // namespace

QString settleAtStart(DocumentEdits &edits)
{
    // The Empty Trash first: a Put Back left unfinished then leaves alone
    // the documents whose files went to the desktop's Trash.
    QStringList told {emptiedMessage(TrashEmptying::finishUnfinished(edits)),
        trashChangeMessage(edits.finishUnfinishedTrashChanges()),
        takenBackMessage(edits.takeBackUnfinishedTagChanges())};
    told.removeAll(QString());
    // Paragraphs are separated by a blank line.
    return told.join(QStringLiteral("\n\n"));
}

} // namespace unfinishedwork
