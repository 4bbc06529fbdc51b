#pragma once

#include <QLabel>
#include <QVariantMap>
#include <QWidget>

class QWCoustomDrawBGView;
class QWImageButton;
class QWProgressIndicator;

// The import progress shown over the document area while a batch runs:
// the current file's image, "n / total" and a bar with a stop button that
// asks for the stop alert.
class QWImportViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStopButtonSize = 15;
    static inline const QString kStopImportingNotification = QStringLiteral("StopImporting");

    explicit QWImportViewController(QWidget *parent = nullptr);

    QLabel *txtTitle() const { return txtTitle_; }
    QWProgressIndicator *progress() const { return progress_; }
    QLabel *imageView() const { return imageView_; }
    QWImageButton *stopButton() const { return stopButton_; }

    // A "Progress" stage: its image, "CurrIndex" of "Count".
    void showProgressByOptions(const QVariantMap &status);
    void removeFromSuperView();
    void onStopImportClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void awakeFromNib();
    void layoutContent();

    QLabel *imageView_ = nullptr;
    QLabel *txtTitle_ = nullptr;
    QWidget *progressParnetView_ = nullptr;
    QWProgressIndicator *progress_ = nullptr;
    QWImageButton *stopButton_ = nullptr;
};
