#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class DBTag;
class QWNode;
class SubSideBarDataSource;

// Merges several tags of the second side bar into one new tag, moving their
// documents over in slices on the main queue; owned by the data source,
// whose tree, saves and file rewrites it uses. Main thread only.
class SubSideBarMerge {
public:
    explicit SubSideBarMerge(SubSideBarDataSource &source);

    // A name a new tag may take: accepted by the tag rule and no live tag's,
    // compared without case and diacritics.
    static bool isFreeTagName(const QString &name);
    // Whether a live tag bears `name` already, case and diacritics aside.
    static bool isTakenTagName(const QString &name);
    // Replaces the tags of those record URIs by one new tag that each of
    // their documents carries once; their files are rewritten. Returns the
    // new tag's node, or null when fewer than two tags are left, the name
    // is not free, or the merge is refused (its journals cannot be written,
    // or its new tag cannot be stored; the user is told why). The documents
    // move over in slices on the main queue, each saved, until the source's
    // tagsMerged(); a slice that cannot be saved takes the merge back whole,
    // or, when the take-back cannot be saved either (a full disk), leaves it
    // written down for the next start to finish.
    QWNode *mergeTags(const QStringList &uris, const QString &name);
    // Asks for the new name on a sheet, then merges the selected tags.
    void beginMergeSheet();
    // A merge still moving documents when the side bar goes is finished at
    // once: its old tags are already in the trash. Its files are handed to
    // the writer without a progress sheet, as the window is going.
    void finishUnderWay();
    bool isUnderWay() const { return underWay_ != nullptr; }
    // How far the merge under way has come: its documents moved over of
    // those it began with; none when no merge is under way.
    struct Progress {
        size_t done = 0;
        size_t total = 0;
    };
    Progress progress() const;
    // At the start, before the tags are shown: finishes the merges an
    // earlier run left under way (a kill, a crash), records and files.
    void finishInterrupted();
    // The file naming the merges under way of the library at `libraryFolder`.
    static QString journalPath(const QString &libraryFolder);

private:
    struct Run;
    // Journals the merge's documents as owed their tags, makes the new tag
    // of that name and writes the merge down; null, the user told why, when
    // a journal cannot be written.
    std::shared_ptr<DBTag> beginRun(Run &run, const QString &name);
    void moveDocuments(const std::shared_ptr<Run> &run);
    // Hands the moved documents' files to the writer, or takes the merge
    // back when a save failed; the merge's entry goes from the journal once
    // the writer has the files, followed by a progress sheet when `shown`.
    void endRun(Run &run, bool shown = true);
    void tellFinished(const Run &run);
    // Moves the next `size` of a merge's documents (0: all that are left);
    // true while more may be left.
    bool moveSlice(Run &run, int size);

    SubSideBarDataSource &source_;
    // A merge whose documents are still moving over, a slice at a time.
    std::shared_ptr<Run> underWay_;
};
