#pragma once

#include "browserdata/QWBrowserItem.h"
#include "support/QWSectionIndexSet.h"

#include <QDateTime>
#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>

#include <memory>

class DBFileInfo;
class QWThumbnailLoader;

// The record every grid, list and tile shows for one document: wraps its
// database record, copies the values the views draw on first use, and holds
// the scaled thumbnail the loader hands back on the main thread.
class QWItemData : public QWBrowserItem, public std::enable_shared_from_this<QWItemData> {
public:
    explicit QWItemData(std::shared_ptr<DBFileInfo> data, QVariant dataID = {});
    ~QWItemData() override;
    QWItemData(const QWItemData &) = delete;
    QWItemData &operator=(const QWItemData &) = delete;

    const std::shared_ptr<DBFileInfo> &data() const { return data_; }
    QVariant dataID() const { return dataID_; }

    // The side dictionary (the grouping and the views keep values there).
    QVariant objectForKey(const QString &key) const { return info_.value(key); }
    void setObjectForKey(const QVariant &value, const QString &key) { info_.insert(key, value); }
    void removeObjectForKey(const QString &key) { info_.remove(key); }

    // Two records are equal when they show the same document: the same
    // database record (its object identifier), or for SafeBox files the
    // same path. The hash follows the same identity.
    QString identity() const override { return identity_; }
    size_t hash() const;
    bool isEqual(const QWItemData &other) const { return identity_ == other.identity_; }
    friend bool operator==(const QWItemData &a, const QWItemData &b) { return a.isEqual(b); }

    bool bLoadedDataContent() const override { return bLoadedDataContent_; }
    void loadDataContent() override;
    void reloadTagFromDBFileInfo();
    // Copies the file's size and modification date again from the record,
    // once it has taken what the file now says; nothing before the first copy.
    void reloadFileStateFromDBFileInfo();

    QString title() const override { return drawn().title; }
    void setTitle(const QString &title) { drawnForWriting().title = title; }
    QString filePath() const { return drawn().filePath; }
    void setFilePath(const QString &path) { drawnForWriting().filePath = path; }
    QString thumbPath() const { return drawn().thumbPath; }
    int rate() const { return drawn().rate; }
    void setRate(int rate) { drawnForWriting().rate = rate; }
    int label() const { return drawn().label; }
    void setLabel(int label) { drawnForWriting().label = label; }
    QStringList tagObjects() const { return drawn().tagObjects; }
    QString tagString() const { return drawn().tagString; }
    QString dateModifiedString() const { return drawn().dateModifiedString; }
    // The names of the document's authors not in the Trash, sorted, joined
    // with ", "; read from the record on every call.
    QString authorString() const;
    QStringList authorObjects() const;

    QString pathExtension() const override;
    std::optional<qint64> fileSize() const override;
    std::optional<QDateTime> dateCreated() const override;
    std::optional<QDateTime> dateImported() const override;
    std::optional<QDateTime> dateModified() const override;
    std::optional<QDateTime> dateLastOpen() const override;

    // Whether the record says its file is gone (a document of the Trash
    // whose file went outside the program); read from the record on every
    // call.
    bool isFileMissing() const;

    QWSectionIndexSet quickLookIndexSet() const { return quickLookIndexSet_; }
    void setQuickLookIndexSet(const QWSectionIndexSet &pair) { quickLookIndexSet_ = pair; }
    // The file the preview shows, as a file URL; copies the display values
    // first when they are not yet.
    QString previewItemURL();

    // Thumbnail state. Stale records are queued by the next display; a
    // failed one is tried again only once it is marked stale.
    bool bLoadingResource() const { return loading_; }
    bool bNeedReloadResource() const { return needReload_; }
    void setBNeedReloadResource(bool needReload) { needReload_ = needReload; }
    bool bLoadedResource() const { return drawn_ && !drawn_->thumbnail.isNull(); }
    bool bFailedResource() const { return failed_; }
    // Whether a display should queue the record now.
    bool wantsResource() const { return !loading_ && (needReload_ || (!failed_ && !bLoadedResource())); }
    QImage previewImage() const { return drawn().thumbnail; }
    QSize imageOriginalSize() const { return drawn().imageOriginalSize; }

    // SafeBox files keep the 20-point inset in list mode too and are never
    // raised to a 1-pixel side.
    virtual bool isSafeBoxItem() const { return false; }
    // The file's path as a log line may write it.
    virtual QString pathForLog() const { return filePath(); }

protected:
    // For records that describe a file without a database record.
    QWItemData(QString identity, QVariant dataID);

    // The values copied from the record when the item is first drawn, and
    // its thumbnail. Most items of a large library are never drawn, so these
    // are made on first use; until then every value reads as empty.
    struct Drawn {
        QString title;
        QString filePath;
        QString thumbPath;
        std::optional<qint64> fileSize;
        std::optional<QDateTime> dateModified;
        std::optional<QDateTime> dateCreated;
        int rate = 0;
        int label = 0;
        QStringList tagObjects;
        QString tagString;
        QString dateModifiedString;
        QImage thumbnail;
        QSize imageOriginalSize;
    };
    const Drawn &drawn() const;
    Drawn &drawnForWriting();

    bool bLoadedDataContent_ = false;

private:
    friend class QWThumbnailLoader;
    void setLoading() { loading_ = true; }
    void setStale();
    void handOver(const QImage &thumbnail, QSize originalSize);
    void setFailed();
    void dropThumbnail();
    void copyFileState(Drawn &values) const;

    std::shared_ptr<DBFileInfo> data_;
    QVariant dataID_;
    QString identity_;
    QVariantMap info_;
    QWSectionIndexSet quickLookIndexSet_;
    std::unique_ptr<Drawn> drawn_;
    bool loading_ = false;
    bool needReload_ = true;
    bool failed_ = false;
};

using QWItemDataPtr = std::shared_ptr<QWItemData>;
Q_DECLARE_METATYPE(QWItemDataPtr)

// One file of the mounted SafeBox, described by its file dictionary
// ("Path", "Size", "Date", "CreateDate"); its thumbnail lives in the
// ".Thumbnail" folder under the parent path, the mount point. Items outlive
// the mount (a detach comes while previews are under way), so nothing is
// made under the parent path except through the attached image.
class QWSafeBoxItemData : public QWItemData {
public:
    QWSafeBoxItemData(const QVariantMap &dicInfo, const QString &parentPath);
    QString parentPath() const { return parentPath_; }
    QVariantMap fileInfo() const { return dicInfo_; }
    bool isSafeBoxItem() const override { return true; }
    // "<SafeBox>/…": no name inside the SafeBox reaches a log.
    QString pathForLog() const override;
    // Writes a thumbnail at `thumbPath` (a SafeBox item's), only into the
    // image attached at its mount point at the moment of the write; false,
    // and nothing written, when none is attached there.
    static bool storeThumbnail(const QString &thumbPath, const QByteArray &encoded);

private:
    QVariantMap dicInfo_;
    QString parentPath_;
};

// The modification date as the browser shows it: "Today 14:05",
// "Yesterday 23:30" or "Mar 4, 2013 09:15", with days bounded by midnight
// in `zone`.
QString itemDateText(const QDateTime &modified, const QDateTime &now, const QTimeZone &zone);
// Names sorted with case ignored and digit runs by value, and the same
// names joined by ", ".
QStringList sortedNames(QStringList names);
