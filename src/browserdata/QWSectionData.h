#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <limits>
#include <memory>

// One titled section of the browser as the main window groups documents:
// its title, its items in display order (item records or tile dictionaries)
// and whether it shows them.
class QWSectionData {
public:
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    // Keeps its own copy of the items.
    QWSectionData(QString title, QVariantList datas);

    const QString &title() const { return title_; }
    QVariantList &datas() { return datas_; }
    const QVariantList &datas() const { return datas_; }
    qint64 itemCount() const { return datas_.size(); }
    // Null for an index out of range.
    QVariant itemDataWithIndex(qint64 index) const;
    // By equality; kNotFound when absent.
    qint64 itemIndexWithData(const QVariant &item) const;
    bool isExpand() const { return isExpand_; }
    void setIsExpand(bool expand) { isExpand_ = expand; }

private:
    QString title_;
    QVariantList datas_;
    bool isExpand_ = true;
};

// Sections are shared between the window's list and the header views, so a
// fold made on a header is the one the layout reads.
using QWSectionDataPtr = std::shared_ptr<QWSectionData>;
