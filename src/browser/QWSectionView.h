#pragma once

#include "browserdata/QWSectionData.h"
#include "collectionview/QWCollectionSectionView.h"

#include <QMetaType>

#include <QRectF>
#include <QString>

#include <memory>

class QEvent;
class QPainter;
class QWCoustomDrawBGView;

// The titled section of the sectioned grid: a header strip with an expand
// triangle, the section's title and a count badge. A click on the triangle
// folds or unfolds the section; any other click on the header asks for the
// whole section to be selected.
class QWSectionView : public QWCollectionSectionView {
    Q_OBJECT

public:
    static const QString kHeaderDoubleClickNotification;
    // In the header's own coordinates, y upward.
    static constexpr QRectF kTriangleRect {6, 7, 12, 12};

    explicit QWSectionView(QObject *parent = nullptr);
    ~QWSectionView() override;

    const std::shared_ptr<QWSectionData> &sectionData() const { return sectionData_; }
    void setSectionData(std::shared_ptr<QWSectionData> data);
    // Builds the header once; a recycled view keeps it.
    void loadContent();
    bool isContentLoaded() const { return bLoadContent_; }
    void setFrame(const QRectF &frame) override;
    // The header draws everything; the section's own area stays clear.
    void paint(QPainter &, const QRectF &) override { }

    // The count badge of `count` items in a header `width` wide, y upward;
    // empty when there is nothing to count.
    static QRectF badgeRect(double width, double height, qsizetype count);
    // Header backgrounds drawn so far, one per header size.
    static int cachedBackgroundCount();

private:
    void onDrawBG(QWCoustomDrawBGView *header, QPainter &painter);
    void onMouseEvent(QEvent *event);
    void updateAccessibleName();

    std::shared_ptr<QWSectionData> sectionData_;
    bool bLoadContent_ = false;
};

Q_DECLARE_METATYPE(std::shared_ptr<QWSectionData>)
