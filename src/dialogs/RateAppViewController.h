#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;

// The prompt that asks the user to rate the program, laid over a whole
// window: a dimmed layer that takes every pointer event, faded in, with a
// light panel in its centre whose buttons wear the theme. Each button
// records the answer and asks to be taken away (removeRateView); Escape
// answers as Cancel does. Rate without a rating page to open says so in
// the panel and records nothing.
class RateAppViewController : public QObject {
    Q_OBJECT
public:
    static constexpr int kFadeMilliseconds = 250;

    explicit RateAppViewController(QObject *parent = nullptr);
    ~RateAppViewController() override;

    // The dimmed layer (owned here until it is given a parent) and the panel.
    QWidget *view() const { return view_; }
    QWidget *contentView() const { return contentView_; }
    // Lays the layer over `covered`, following its place and size: in its
    // parent, on top of it and its siblings.
    void coverWidget(QWidget *covered);
    // Centres the panel in the layer, keeping its size.
    void layoutSubView();

    // How the rating page is opened; the desktop's browser by default.
    void setPageOpener(std::function<void(const QUrl &url)> opener) { pageOpener_ = std::move(opener); }

    void btnRateClick();
    void btnRemindClick();
    void btnCancel();
    QPushButton *rateButton() const { return rateButton_; }
    QPushButton *remindButton() const { return remindButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }

signals:
    void removeRateView();

private:
    void buildPanel();
    void answered();

    QPointer<QWidget> view_;
    QWidget *contentView_ = nullptr;
    QLabel *hint_ = nullptr;
    QPushButton *rateButton_ = nullptr;
    QPushButton *remindButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    std::function<void(const QUrl &)> pageOpener_;
};
