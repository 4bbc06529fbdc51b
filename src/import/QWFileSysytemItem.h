#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

// One folder of an import tree: what lies directly in it (paths, or the
// records of the copied documents once imported) and its sub-folders.
class QWFileSysytemItem {
public:
    // The title is the last path component of `path`.
    explicit QWFileSysytemItem(const QString &path);

    QString title() const { return title_; }
    void setTitle(const QString &title) { title_ = title; }
    QString path() const { return path_; }
    void setPath(const QString &path) { path_ = path; }
    QString thumbPath() const { return thumbPath_; }
    void setThumbPath(const QString &thumbPath) { thumbPath_ = thumbPath; }
    QVariantMap dataInfo() const { return dataInfo_; }
    void setDataInfo(const QVariantMap &dataInfo) { dataInfo_ = dataInfo; }
    // The object identifier of the folder record made for this item.
    QVariant dataObj() const { return dataObj_; }
    void setDataObj(const QVariant &dataObj) { dataObj_ = dataObj; }

    const QVariantList &items() const { return items_; }
    const std::vector<std::shared_ptr<QWFileSysytemItem>> &children() const { return children_; }
    bool hasChildren() const { return !children_.empty(); }
    void addItemByObj(const QVariant &item) { items_.append(item); }
    void addChildren(std::shared_ptr<QWFileSysytemItem> child) { children_.push_back(std::move(child)); }

private:
    QString title_;
    QString path_;
    QString thumbPath_;
    QVariantMap dataInfo_;
    QVariant dataObj_;
    QVariantList items_;
    std::vector<std::shared_ptr<QWFileSysytemItem>> children_;
};

using QWFileSysytemItemPtr = std::shared_ptr<QWFileSysytemItem>;
Q_DECLARE_METATYPE(QWFileSysytemItemPtr)
