#pragma once

#include "scanner/QWScanner.h"

#include <QWidget>

class QWCoustomDrawBGView;

// A translucent black panel that lists the scanners found, for a view that
// embeds the choice rather than running the scanner sheet.
class ScanViewController : public QObject {
    Q_OBJECT
public:
    explicit ScanViewController(QObject *parent = nullptr);
    ~ScanViewController() override;

    QWidget *view() const { return view_; }
    QWCoustomDrawBGView *viewDeviceList() const { return viewDeviceList_; }
    QList<ICDevice *> devices() const { return scanner_->devices(); }

private:
    void awakeFromNib();

    QWidget *view_ = nullptr;
    QWCoustomDrawBGView *viewDeviceList_ = nullptr;
    QWScanner *scanner_ = nullptr;
};
