#pragma once

#include "dialogs/NoDocumentView.h"
#include "dialogs/RateAppViewController.h"

#include <QObject>
#include <QPointer>

class MainWindowController;
class QWSlider;

// The main window's side of the export, welcome and rate commands, the
// placeholder over an empty library and the zoom slider under the grid.
class MainWindowDialogs : public QObject {
    Q_OBJECT
public:
    static constexpr int kSliderRightInset = 186;
    static constexpr int kSliderWidth = 170;
    static constexpr int kSliderHeight = 20;

    explicit MainWindowDialogs(MainWindowController *controller);
    ~MainWindowDialogs() override;

    void menuExportClick();
    void menuWelcomeClick();
    void menuRateThisApp();
    // Shows the placeholder over the document view, or takes it away.
    void setNoDocumentViewShown(bool shown);

    QWSlider *slider() const { return slider_; }
    NoDocumentView *noDocumentView() const { return noDocumentView_; }
    RateAppViewController *rateController() const { return rateController_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool dropShownOver(const QWidget &area);
    void initSlider();
    void onRemoveRateView();
    void removeNoDocumentViewOnceFilled();

    MainWindowController *controller_;
    QWSlider *slider_ = nullptr;
    QPointer<NoDocumentView> noDocumentView_;
    QPointer<RateAppViewController> rateController_;
};
