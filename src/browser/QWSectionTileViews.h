#pragma once

#include "collectionview/QWCollectionItemView.h"
#include "collectionview/QWCollectionView.h"
#include "theme/ThemeImage.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class DBAuthor;

// A group of documents shown as one tile (a month, a flag, a kind, an
// author): it dims its picture under the pointer and, when pressed or
// activated from the keyboard, posts its click notification so that the
// main window opens the group.
class QWSectionTileView : public QWCollectionItemView {
    Q_OBJECT
public:
    explicit QWSectionTileView(QWidget *parent = nullptr);

    // The count line every tile shows: "%ld file" for exactly one, else
    // "%ld files".
    static QString countText(qint64 count);
    // The number of entries of a list value (an "Items" array); 0 when it
    // is not a list.
    static qint64 itemCountOf(const QVariant &items);

    bool isMouseIn() const { return isMouseIn_; }
    bool trackMouseEnterWithEvent(QMouseEvent *event) override;
    void mouseEntered(QMouseEvent *event) override;
    void mouseExited(QMouseEvent *event) override;

    // The notification a press posts, and its object.
    virtual QString clickNotificationName() const = 0;
    virtual QVariant clickObject() const = 0;
    // What assistive technology reads for the tile.
    virtual QString accessibleText() const = 0;

protected:
    // The opacity of the tile's picture: dimmed while the pointer is in.
    qreal pictureOpacity() const { return isMouseIn_ ? 0.7 : 1.0; }
    // A rectangle given with y upward from the bottom edge, as the tiles are
    // laid out, in widget coordinates.
    QRectF upward(const QRectF &rect) const;
    // Draws the keyboard focus ring when the tile has focus.
    void drawFocus(QPainter &painter) const;
    // Refreshes the accessible name after the tile's data changed.
    void dataChanged();

    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setMouseIn(bool in);
    void postClick();

    bool isMouseIn_ = false;
};

// A tile over a dictionary the main window builds for its group; a press
// posts the dictionary.
class QWSectionDictionaryTileView : public QWSectionTileView {
    Q_OBJECT
public:
    using QWSectionTileView::QWSectionTileView;

    const QVariantMap &itemData() const { return itemData_; }
    void setItemData(const QVariantMap &info);
    QVariant clickObject() const override { return itemData_; }

protected:
    // Called after the dictionary changed, before the tile redraws.
    virtual void itemDataDidChange() { }

    QVariantMap itemData_;
};

// A month of documents: "Month" (1-12), "Year" and "Items".
class QWSectionDateItemView : public QWSectionDictionaryTileView {
    Q_OBJECT
public:
    static constexpr QSize kSize {120, 140};
    using QWSectionDictionaryTileView::QWSectionDictionaryTileView;

    // The fixed English abbreviation of a month, months outside 1 to 12
    // clamped to January or December.
    static QString monthName(qint64 month);

    QString clickNotificationName() const override;
    QString accessibleText() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The documents of one colour flag: "Label" (0-7) and "Items".
class QWSectionFlagItemView : public QWSectionDictionaryTileView {
    Q_OBJECT
public:
    static constexpr QSize kSize {120, 132};
    using QWSectionDictionaryTileView::QWSectionDictionaryTileView;

    QString clickNotificationName() const override;
    QString accessibleText() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The documents of one kind: "ID" (the kind) and "ItemCount"; the kind's
// icon comes from the bundle folder "fileicon", "-1.png" standing in for a
// kind without one. A dictionary with an "ID" names the icon "<ID>.png";
// one without keeps the previous name.
class QWSectionFileTypeItemView : public QWSectionDictionaryTileView {
    Q_OBJECT
public:
    static constexpr QSize kSize {140, 160};
    using QWSectionDictionaryTileView::QWSectionDictionaryTileView;

    QString iconFileName() const { return iconFileName_; }
    // The icon drawn for a file name, loaded once and kept until the theme
    // changes; null only when the bundle lacks even the stand-in.
    static ThemeImage iconForFileName(const QString &iconFileName);

    QString clickNotificationName() const override;
    QString accessibleText() const override;

protected:
    void itemDataDidChange() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString iconFileName_;
};

using DBAuthorPtr = std::shared_ptr<DBAuthor>;

// The documents of one author, with the author's portrait. This platform
// has no address book, so the portrait is always the theme's "DefaultIcon".
class QWSectionAuthorItemView : public QWSectionTileView {
    Q_OBJECT
public:
    using QWSectionTileView::QWSectionTileView;

    DBAuthorPtr author() const { return author_.lock(); }
    // Takes the name and counts the author's documents outside the trash,
    // once; a null author leaves name and count as they were.
    void setAuthor(const DBAuthorPtr &author);
    QString authorName() const { return authorName_; }
    qint64 itemCount() const { return itemCount_; }

    QString clickNotificationName() const override;
    QVariant clickObject() const override;
    QString accessibleText() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::weak_ptr<DBAuthor> author_;
    QString authorName_;
    qint64 itemCount_ = 0;
};

Q_DECLARE_METATYPE(DBAuthorPtr)
