/*
 * Builds a translucent black panel that lists scanner names. The constructor makes the panel, and
 * awakeFromNib fills it with a busy bar and a label, wires QWScanner's devicesChanged to refresh
 * them, and starts the search. The panel has no parent, so the controller deletes it in its
 * destructor.
 */
#include "scanner/ScanViewController.h"

#include "controls/QWCoustomDrawBGView.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// Margin in points between the black panel's edge and the list inside it.
constexpr int kListInset = 20;

// The panel draws itself black; the list inside it draws nothing.
class BlackPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::black); }
};

} // namespace

ScanViewController::ScanViewController(QObject *parent)
    : QObject(parent)
    , scanner_(new QWScanner(this))
{
    // Made without a parent; the destructor deletes it.
    view_ = new BlackPanel;
    view_->resize(360, 260);
    // Window opacity takes effect only while the panel is shown as a window of its own.
    view_->setWindowOpacity(0.7);
    view_->setAccessibleName(tr("Scanners"));
    awakeFromNib();
}

ScanViewController::~ScanViewController()
{
    delete view_;
}

void ScanViewController::awakeFromNib()
{
    viewDeviceList_ = new QWCoustomDrawBGView(QRect(), view_);
    auto *outer = new QVBoxLayout(view_);
    outer->setContentsMargins(kListInset, kListInset, kListInset, kListInset);
    outer->addWidget(viewDeviceList_);
    auto *list = new QVBoxLayout(viewDeviceList_);
    auto *progress = new QProgressBar(viewDeviceList_);
    // A range of 0 to 0 makes the bar show activity without an amount.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setAccessibleName(tr("Looking for scanners"));
    list->addWidget(progress);
    auto *names = new QLabel(viewDeviceList_);
    names->setStyleSheet(QStringLiteral("color: white"));
    list->addWidget(names, 1, Qt::AlignTop);
    // On every device change, the label is rewritten with one name per line. The busy bar shows
    // only while no scanner is listed.
    connect(scanner_, &QWScanner::devicesChanged, names, [this, names, progress] {
        QStringList lines;
        for (ICDevice *device : scanner_->devices())
            lines.append(device->name());
        names->setText(lines.join(QLatin1Char('\n')));
        progress->setVisible(lines.isEmpty());
    });
    // The connection is made first, so a change reported during the search already reaches the
    // label.
    scanner_->searchDevice();
}
