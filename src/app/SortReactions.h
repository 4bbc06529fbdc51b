#pragma once

#include <QList>
#include <QPointer>

#include <functional>

class DocumentSections;
class QObject;
class QWCollectionView;
class QWSectionData;

// Keeps the document view in step when the user switches between icon and
// list view, reverses the section order or picks another document order:
// the sections already built are reused, never regrouped.
class SortReactions {
public:
    static const QString kSortSettingViewModeChange;
    static const QString kSectionSortChange;
    static const QString kFileSortSettingChange;

    // Observes the three notifications for as long as `owner` lives.
    SortReactions(DocumentSections &sections, QWCollectionView *collectionView, QObject *owner);

    // Each item reloads its picture for the new view; the selection stays.
    void onSortSettingViewModeChange();
    // The sections in reverse order, with the sort manager's section order flipped.
    void onSectionSortChange();
    // Every section's documents in the new order; the visible ones move there.
    void onFileSortSettingChange();

    // Told after every change to the sections, before the view redraws them.
    void setSectionsChanged(std::function<void()> changed) { sectionsChanged_ = std::move(changed); }

    // The display mode at the last switch of view.
    int lastInnerDisplayMode() const { return lastInnerDisplayMode_; }

    // Sorts one section's documents by a file sort type; tile dictionaries
    // and documents whose record is gone keep their place after the others.
    static void sortSectionDatas(QWSectionData &section, int fileSortType, bool ascending);

private:
    DocumentSections &sections_;
    void reload();
    void announceChange();

    QPointer<QWCollectionView> collectionView_;
    std::function<void()> sectionsChanged_;
    int lastInnerDisplayMode_ = 1;
};
