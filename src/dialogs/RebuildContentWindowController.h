#pragma once

#include "dialogs/PreviewRebuild.h"
#include "platform/objectstore/ObjectID.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// The small window that makes previews and the content index again. Given
// documents, it rebuilds their previews at once as a sheet and then runs its
// completion, also after a cancel. Given none, the user ticks what to
// rebuild, the content index, all previews or both, and starts it.
class RebuildContentWindowController : public QDialog {
    Q_OBJECT
public:
    explicit RebuildContentWindowController(QWidget *parent = nullptr);
    RebuildContentWindowController(const std::vector<platform::objectstore::ObjectID> &documents,
        std::function<void()> completed, QWidget *parent = nullptr);
    ~RebuildContentWindowController() override;

    void btnRebuild();
    // Tag 2 stops the work and closes; tag 1 only closes.
    void btnCancel(int tag);
    void btnChangeClick();

    QCheckBox *indexChecker() const { return btnIndexChecker_; }
    QCheckBox *previewChecker() const { return btnPreviewChecker_; }
    QPushButton *rebuildButton() const { return btnRebuild_; }
    QString hint() const;
    bool isBuilding() const;

signals:
    // The work has ended (cancelled or not).
    void rebuildEnded();

private:
    struct Work;
    void build();
    void showBuildingView();
    QWidget *makeChoicePage();
    QWidget *makeBuildingPage();
    // Shows each document's title as its preview is written.
    static PreviewRebuild::Progress progressIn(QPointer<RebuildContentWindowController> self);
    void runItems();
    void runChosen(bool index, bool previews);

    std::shared_ptr<Work> work_;
    std::vector<platform::objectstore::ObjectID> needRebuildItems_;
    QStackedWidget *pages_ = nullptr;
    QCheckBox *btnIndexChecker_ = nullptr;
    QCheckBox *btnPreviewChecker_ = nullptr;
    QPushButton *btnRebuild_ = nullptr;
    QProgressBar *progressIndicator_ = nullptr;
    QLabel *txtHint_ = nullptr;
};
