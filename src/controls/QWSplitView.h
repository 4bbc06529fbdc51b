#pragma once

#include <QColor>
#include <QSplitter>

#include <optional>

// Two panes side by side, one of which (the master pane) has a width the
// program sets, opens, collapses and restores while the other takes the rest.
// One pane may collapse; the divider is a thin line while it is open. Every
// resize of the panes is announced with "QWSplitViewToogledChange".
class QWSplitView : public QSplitter {
    Q_OBJECT
public:
    static const QString kToogledChangeNotification;

    explicit QWSplitView(QWidget *parent = nullptr);

    // Opens the collapsible pane at the width it had before the last collapse
    // (the smallest width when it never had one).
    void expand();
    // Opens it at `value`, or at the smallest width when `value` is smaller.
    void expandWithValue(double value);
    // Closes the collapsible pane, remembering the master pane's width.
    void collapse();
    // Kept for callers that animate elsewhere: opens nothing.
    void expandWithAnimation() { }

    double minValue() const { return minValue_; }
    void setMinValue(double value);
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value);
    double lastValue() const { return lastValue_; }
    void setLastValue(double value) { lastValue_ = value; }
    bool isExpand() const { return isExpand_; }
    void setIsExpand(bool expand);
    int masterDividerIndex() const { return masterDividerIndex_; }
    void setMasterDividerIndex(int index);
    int canCollapseIndex() const { return canCollapseIndex_; }
    void setCanCollapseIndex(int index);
    double leftViewWidth() const { return leftViewWidth_; }
    double rightViewWidth() const { return rightViewWidth_; }
    QColor lineColor() const { return lineColor_; }
    void setLineColor(const QColor &color);

    int dividerThickness() const { return isExpand_ ? 1 : 0; }
    // The divider's allowed range; a master pane 1 keeps exactly the
    // smallest width.
    double constrainMinCoordinate() const;
    double constrainMaxCoordinate() const;
    // What the open panes need: a closed pane asks its parent for no room.
    QSize minimumSizeHint() const override;

protected:
    QSplitterHandle *createHandle() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyLimits();
    void setMasterWidth(double masterWidth);
    double masterPaneWidth() const;
    void didResizeSubviews();
    void rememberUntilShown(double masterWidth);

    double minValue_ = 0;
    double maxValue_ = 0;
    double lastValue_ = 0;
    bool isExpand_ = false;
    int masterDividerIndex_ = 0;
    int canCollapseIndex_ = -1;
    double leftViewWidth_ = 0;
    double rightViewWidth_ = 0;
    QColor lineColor_ {139, 139, 139};
    // The master pane's width asked for before the first show; 0 collapsed.
    std::optional<double> requestedMasterWidth_;
};
