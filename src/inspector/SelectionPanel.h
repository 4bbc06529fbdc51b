#pragma once

#include "browserdata/QWItemData.h"
#include "controls/QWCoustomDrawBGView.h"

#include <QPointer>

#include <functional>
#include <vector>

class QWThemeImageButton;

// The small panel of actions on several selected documents, floating near
// the bottom of the centre pane: tags, Quick Look, merge PDFs, share and
// move to Trash.
class SelectionPanel : public QWCoustomDrawBGView {
    Q_OBJECT
public:
    static constexpr int kWidth = 266;
    static constexpr int kHeight = 50;
    static constexpr int kBottomMargin = 28;

    // What the buttons do; each gets the button that was clicked.
    struct Actions {
        std::function<void(QWidget *)> tags;
        std::function<void(QWidget *)> quickLook;
        std::function<void(QWidget *)> mergePDFs;
        std::function<void(QWidget *)> share;
        std::function<void(QWidget *)> moveToTrash;
    };

    SelectionPanel(Actions actions, QWidget *parent);

    // Whether every one of the items is a PDF, whatever the extension's case.
    static bool allPDF(const std::vector<QWItemDataPtr> &items);
    // Whether every selected document is a PDF, so they can be merged.
    void setCanMerge(bool canMerge);
    bool canMerge() const;
    QWThemeImageButton *mergeButton() const { return mergeButton_; }

    // Centred in the parent's width, kBottomMargin above its bottom edge.
    static QRect frameInParent(const QSize &parentSize);
    void updatePosition();

    QString accessibleTitle() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWThemeImageButton *addThemeButton(
        int x, const QString &themeClass, const QString &name, std::function<void(QWidget *)> action);

    QWThemeImageButton *mergeButton_ = nullptr;
};
