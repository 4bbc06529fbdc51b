#pragma once

#include "theme/ThemeImage.h"

#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <utility>

// Where the empty-library placeholder puts its parts, in points with the
// origin at the bottom left, from the view's size and the measured sizes of
// its texts.
struct NoDocumentLayout {
    struct Sizes {
        QSizeF view;
        QSizeF title;
        QSizeF hint1;
        QSizeF hint2; // where the hint marks the plus sign's place: its two parts' widths together
        QSizeF link;
        // The width of the hint's words before the plus sign; negative when
        // the hint does not mark the plus sign's place.
        qreal plusAfter = -1;
    };
    static constexpr qreal kPictureWidth = 100;
    // How much further right the plus sign stands in simplified Chinese.
    static constexpr qreal kChineseShift = 24;
    // The link's area reaches this far right of its text, over the arrow.
    static constexpr qreal kLinkArrowReach = 22;
    // The least space between two lines, and between the picture and the
    // title: larger texts push the lines apart instead of overlapping.
    static constexpr qreal kLineGap = 3;
    // The space on either side of the plus sign where the hint leaves it room.
    static constexpr qreal kPlusMargin = 6;
    static constexpr qreal kPlusSide = 13;

    static NoDocumentLayout compute(const Sizes &sizes, bool simplifiedChinese);

    QRectF title;
    QPointF picture;
    QRectF hint1;
    QRectF hint2; // the whole second hint, with the plus sign's room where it is marked
    QRectF hint2Lead; // its words before the plus sign; the whole hint when unmarked
    QRectF hint2Tail; // its words after the plus sign; empty when unmarked
    QRectF plusBar; // the lying bar; the upright one follows from it
    QRectF plusUpright;
    QRectF link;
    QPointF arrow;
    // Where a press opens the help page.
    QRectF linkArea() const { return link.adjusted(0, 0, kLinkArrowReach, 0); }
};

// The placeholder over the document area while the library holds no
// documents: a title, a picture, two hints that invite a drop, and a
// "Learn More" link that opens the help page.
class NoDocumentView : public QWidget {
    Q_OBJECT
public:
    explicit NoDocumentView(QWidget *parent = nullptr);

    // The first of the user's interface languages, as the plus sign's place
    // depends on it.
    void setPreferredLanguage(const QString &language) { preferredLang_ = language; }
    QString preferredLanguage() const { return preferredLang_; }
    static bool isSimplifiedChinese(const QString &language);
    // The second hint's words before and after the "+" that marks the plus
    // sign's place; the whole hint and nothing when it has no mark.
    static std::pair<QString, QString> splitAtPlus(const QString &hint);
    // The help page's address; asked on each click.
    void setHelpPage(std::function<QUrl()> page) { helpPage_ = std::move(page); }
    // How the page is opened; the desktop's browser by default.
    void setPageOpener(std::function<void(const QUrl &url)> opener) { pageOpener_ = std::move(opener); }

    NoDocumentLayout currentLayout() const;
    bool isMouseIn() const { return isMouseIn_; }
    void openHelpPage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // A rectangle of the y-up layout as the widget's y-down one.
    QRectF toWidget(const QRectF &rect) const;

    ThemeImage imgNoDocument_;
    ThemeImage imgLearnmore_;
    QString noDocumentStr_;
    QString descStr1_;
    QString descStr2_;
    QString learnMoreStr_;
    bool isMouseIn_ = false;
    QString preferredLang_;
    std::function<QUrl()> helpPage_;
    std::function<void(const QUrl &)> pageOpener_;
};
