/*
 * Builds a form of controls from a scanner device's option list, together with Scan, Cancel and a
 * progress bar, and keeps it in step with the device. setScannerDevice stores its connections to
 * the device's signals so they can be dropped when the device changes. Each optionsChanged
 * compares a signature of the shown options with the one the form was built from. If they match,
 * the values are refreshed in place; if not, the whole form is rebuilt. Each control writes its
 * edits straight back through setOption on the option's index, and updateButtons works out from
 * the session and scan state what may be pressed.
 */
#include "platform/imagecapture/IKScannerDeviceView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

// The settings every scanner's driver names alike: what the page is scanned
// as, from where, how finely and which part of it. The rest are the
// driver's own, often only of use to its makers.
bool isScannerSetting(const ScannerOption &option)
{
    // Built once and matched by exact option name; an option with any other name appears only in
    // Advanced mode.
    static const QStringList names {QStringLiteral("mode"), QStringLiteral("source"), QStringLiteral("depth"),
        QStringLiteral("resolution"), QStringLiteral("x-resolution"), QStringLiteral("y-resolution"),
        QStringLiteral("tl-x"), QStringLiteral("tl-y"), QStringLiteral("br-x"), QStringLiteral("br-y"),
        QStringLiteral("page-width"), QStringLiteral("page-height"), QStringLiteral("brightness"),
        QStringLiteral("contrast")};
    return names.contains(option.name);
}

// Group headings are decided by what they head, in addRows.
bool shown(const ScannerOption &option, IKScannerDeviceView::DisplayMode mode)
{
    // Inactive options are hidden in both modes.
    if (!option.active)
        return false;
    // Group headings always pass here and are dropped later by addRows when nothing under them is
    // shown.
    if (mode == IKScannerDeviceView::Advanced || option.type == ScannerOption::Group)
        return true;
    // In Simple mode an option needs a common name and must not be marked advanced.
    return !option.advanced && isScannerSetting(option);
}

QString labelText(const ScannerOption &option)
{
    // Falls back to the option's name when it has no title, and adds the unit when present, e.g. a
    // title Resolution with unit dpi reads "Resolution (dpi)".
    const QString title = option.title.isEmpty() ? option.name : option.title;
    return option.unit.isEmpty() ? title : QStringLiteral("%1 (%2)").arg(title, option.unit);
}

QString numberText(double value)
{
    // Ten significant digits, so 300 reads "300" and 0.5 reads "0.5"; the signature and the combo
    // entries both use it.
    return QString::number(value, 'g', 10);
}

} // namespace

IKScannerDeviceView::IKScannerDeviceView(QWidget *parent)
    : QWidget(parent)
    , folder_(std::make_unique<QTemporaryDir>())
{
    setAccessibleName(tr("Scanner controls"));
    auto *layout = new QVBoxLayout(this);
    advancedBox_ = new QCheckBox(tr("Show advanced options"), this);
    // Checked to match mode_, which starts as Advanced; setting it before the connect below sends
    // no toggle.
    advancedBox_->setChecked(true);
    connect(advancedBox_, &QCheckBox::toggled, this, [this](bool on) { setDisplayMode(on ? Advanced : Simple); });
    layout->addWidget(advancedBox_);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    form_ = new QWidget;
    formLayout_ = new QFormLayout(form_);
    formLayout_->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    scroll_->setWidget(form_);
    layout->addWidget(scroll_, 1);
    statusLabel_ = new QLabel(this);
    statusLabel_->setWordWrap(true);
    statusLabel_->setAccessibleName(tr("Scanner status"));
    layout->addWidget(statusLabel_);
    auto *bar = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    progress_->setAccessibleName(tr("Scan progress"));
    // The bar counts in thousandths, so a reported fraction of 0.4567 shows as 457.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    bar->addWidget(progress_, 1);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setAccessibleName(tr("Cancel the scan"));
    connect(cancelButton_, &QPushButton::clicked, this, &IKScannerDeviceView::cancel);
    bar->addWidget(cancelButton_);
    scanButton_ = new QPushButton(tr("Scan"), this);
    scanButton_->setAccessibleName(tr("Scan"));
    scanButton_->setDefault(true);
    connect(scanButton_, &QPushButton::clicked, this, &IKScannerDeviceView::scan);
    bar->addWidget(scanButton_);
    layout->addLayout(bar);
    // With no device yet, both Scan and Cancel start disabled.
    updateButtons();
}

IKScannerDeviceView::~IKScannerDeviceView() = default;

QString IKScannerDeviceView::downloadsDirectory() const
{
    // An empty path makes scan refuse to start.
    return folder_->isValid() ? folder_->path() : QString();
}

void IKScannerDeviceView::setScannerDevice(ICScannerDevice *device)
{
    // Setting the same device again keeps its controls and any scan in progress.
    if (device == device_)
        return;
    // Drops the old device's connections first, so late signals from it cannot change this view.
    for (const QMetaObject::Connection &connection : deviceConnections_)
        disconnect(connection);
    deviceConnections_.clear();
    // A scan still running on the old device is cancelled rather than left writing pages nobody
    // shows.
    if (device_)
        device_->cancelScan();
    device_ = device;
    // Cleared so that the next optionsChanged rebuilds the form for the new device instead of
    // refreshing the old controls.
    shownSignature_.clear();
    statusLabel_->clear();
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    if (!device) {
        rebuildControls();
        updateButtons();
        return;
    }
    deviceConnections_ = {
        connect(device, &ICScannerDevice::optionsChanged, this, &IKScannerDeviceView::optionsChanged),
        connect(device, &ICScannerDevice::didOpenSession, this,
            [this](const QString &error) {
                // An empty error means the session opened.
                if (!error.isEmpty())
                    showError(tr("The scanner could not be opened: %1").arg(error));
                updateButtons();
            }),
        connect(device, &ICScannerDevice::scanProgress, this,
            [this](double fraction) {
                // A negative fraction means the amount to come is unknown; a 0 to 0 range makes
                // the bar show busy instead.
                if (fraction < 0) {
                    progress_->setRange(0, 0);
                } else {
                    progress_->setRange(0, 1000);
                    progress_->setValue(int(std::lround(fraction * 1000)));
                }
            }),
        connect(device, &ICScannerDevice::didScanToURL, this, &IKScannerDeviceView::didScanToURL),
        connect(device, &ICScannerDevice::didEncounterError, this,
            [this](const QString &message) {
                showError(message);
                emit didEncounterError(message);
            }),
        connect(device, &ICScannerDevice::didCompleteScan, this,
            [this](bool cancelled) {
                progress_->setRange(0, 1000);
                // A cancelled scan resets the bar to empty; a finished one keeps its last value.
                progress_->setValue(cancelled ? 0 : progress_->value());
                updateButtons();
                emit didCompleteScan(cancelled);
            }),
    };
    // With the session already open the options are available, so the form is built now; otherwise
    // the device is asked to open it and didOpenSession updates the buttons.
    if (device->hasOpenSession())
        optionsChanged();
    else
        device->requestOpenSession();
    updateButtons();
}

void IKScannerDeviceView::setDisplayMode(DisplayMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    // Keeps the checkbox in step when the mode is set from code; when the toggle itself called
    // this, the box already has the value and does not toggle again.
    advancedBox_->setChecked(mode == Advanced);
    // The mode decides which options are shown, so the form is always rebuilt.
    shownSignature_.clear();
    rebuildControls();
}

QWidget *IKScannerDeviceView::controlForOption(const QString &name) const
{
    if (!device_)
        return nullptr;
    // Maps the name to the option's index through the device's list; an option that is not shown
    // has no entry in controls_ and gives null.
    for (const ScannerOption &option : device_->options())
        if (option.name == name)
            return controls_.value(option.index);
    return nullptr;
}

void IKScannerDeviceView::scan()
{
    // Does nothing without an open session, while a scan runs, or when there is no folder to write
    // to.
    if (!device_ || !device_->hasOpenSession() || device_->isScanning() || downloadsDirectory().isEmpty())
        return;
    statusLabel_->clear();
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    device_->requestScan(downloadsDirectory());
    updateButtons();
}

void IKScannerDeviceView::cancel()
{
    if (device_)
        device_->cancelScan();
}

void IKScannerDeviceView::optionsChanged()
{
    // Equal signatures mean the same controls would be built, so only their values change.
    if (signature() == shownSignature_)
        refreshValues();
    else
        rebuildControls();
}

// What decides which controls exist: when it is unchanged, only the values
// are brought up to date, so the control being edited keeps its focus.
QString IKScannerDeviceView::signature() const
{
    QString text;
    // Without a device the signature is empty.
    if (!device_)
        return text;
    for (const ScannerOption &option : device_->options()) {
        if (!shown(option, mode_))
            continue;
        // Holds everything that shapes a control (index, type, constraint, settable, range and
        // list entries), but not the value. A changed value therefore only refreshes, while a
        // changed list or range rebuilds.
        text += QStringLiteral("%1:%2:%3:%4:%5:%6:%7;")
                    .arg(option.index)
                    .arg(option.type)
                    .arg(option.constraint)
                    .arg(option.settable)
                    .arg(numberText(option.minimum), numberText(option.maximum))
                    .arg(option.strings.join(QLatin1Char('|')) + QString::number(option.words.size()));
    }
    return text;
}

void IKScannerDeviceView::rebuildControls()
{
    // Rows added to a shown list appear only at the next turn of the event
    // loop, so the layout would not count them yet; built hidden, they are
    // all shown with the list, and the scroll area sizes the list to them
    // now rather than when its posted layout request comes round.
    form_->hide();
    // Removing a row deletes its label and control, so the pointers in controls_ are stale until
    // it is cleared below.
    while (formLayout_->rowCount() > 0)
        formLayout_->removeRow(0);
    controls_.clear();
    // Recorded before the rows are added, from the same options and mode, so the next
    // optionsChanged compares like with like.
    shownSignature_ = signature();
    addRows();
    form_->show();
    // Activates the layout and sends the layout request directly, so the scroll area resizes now
    // instead of on a later turn of the event loop.
    formLayout_->activate();
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &layoutRequest);
}

void IKScannerDeviceView::addRows()
{
    if (!device_)
        return;
    // A heading is put in only above a control it heads.
    QString heading;
    for (const ScannerOption &option : device_->options()) {
        if (!shown(option, mode_))
            continue;
        if (option.type == ScannerOption::Group) {
            heading = option.title;
            continue;
        }
        if (!heading.isEmpty())
            formLayout_->addRow(
                new QLabel(QStringLiteral("<b>%1</b>").arg(std::exchange(heading, {}).toHtmlEscaped())));
        QWidget *control = makeControl(option);
        control->setAccessibleName(option.title.isEmpty() ? option.name : option.title);
        control->setToolTip(option.description);
        // Options the driver does not let be set are shown but disabled.
        control->setEnabled(option.settable);
        controls_.insert(option.index, control);
        // Buttons and checkboxes carry their own text, so they get no separate label.
        if (option.type == ScannerOption::Button || option.type == ScannerOption::Bool)
            formLayout_->addRow(QString(), control);
        else
            formLayout_->addRow(labelText(option), control);
    }
}

void IKScannerDeviceView::refreshValues()
{
    // Only options with a control are refreshed; any others in the list are skipped.
    for (const ScannerOption &option : device_->options())
        if (QWidget *control = controls_.value(option.index))
            setControlValue(control, option);
}

QWidget *IKScannerDeviceView::makeControl(const ScannerOption &option)
{
    // Captures the index rather than the option, and checks device_ on each call, because the
    // QPointer becomes null if the device goes away.
    const int index = option.index;
    auto set = [this, index](const QVariant &value) {
        if (device_)
            device_->setOption(index, value);
    };
    QWidget *control = nullptr;
    if (option.type == ScannerOption::Button) {
        auto *button = new QPushButton(option.title);
        // A button option is triggered by setting it with an empty value.
        connect(button, &QPushButton::clicked, this, [set] { set({}); });
        return button;
    }
    if (option.type == ScannerOption::Bool) {
        auto *box = new QCheckBox(labelText(option));
        connect(box, &QCheckBox::toggled, this, [set](bool on) { set(on); });
        control = box;
    } else if (option.constraint == ScannerOption::StringList || option.constraint == ScannerOption::WordList) {
        auto *combo = new QComboBox;
        // Lists fill from strings and then from words; each item's data has the option's type (an
        // int for Int words), so findData in setControlValue can match the value.
        for (const QString &text : option.strings)
            combo->addItem(text, text);
        for (double word : option.words)
            combo->addItem(numberText(word), option.type == ScannerOption::Int ? QVariant(int(word)) : QVariant(word));
        // activated fires only on a choice made by the user, so refreshes made in code are never
        // sent back.
        connect(combo, &QComboBox::activated, this, [combo, set](int row) { set(combo->itemData(row)); });
        control = combo;
    } else if (option.type == ScannerOption::Fixed) {
        auto *spin = new QDoubleSpinBox;
        // Without keyboard tracking, typing sends only the finished number, on Enter or when focus
        // leaves, instead of every keystroke.
        spin->setKeyboardTracking(false);
        spin->setDecimals(2);
        // Without a range constraint, the box allows -32768 to 32767.
        spin->setRange(option.constraint == ScannerOption::Range ? option.minimum : -32768,
            option.constraint == ScannerOption::Range ? option.maximum : 32767);
        if (option.quantum > 0)
            spin->setSingleStep(option.quantum);
        connect(spin, &QDoubleSpinBox::valueChanged, this, [set](double value) { set(value); });
        control = spin;
    } else if (option.type == ScannerOption::Int) {
        auto *spin = new QSpinBox;
        spin->setKeyboardTracking(false);
        spin->setRange(option.constraint == ScannerOption::Range ? int(option.minimum) : INT_MIN,
            option.constraint == ScannerOption::Range ? int(option.maximum) : INT_MAX);
        // Only a step of at least 1 fits an integer box; a smaller one keeps the default step of
        // 1.
        if (option.quantum >= 1)
            spin->setSingleStep(int(option.quantum));
        connect(spin, &QSpinBox::valueChanged, this, [set](int value) { set(value); });
        control = spin;
    } else {
        auto *line = new QLineEdit;
        // Text is sent once editing finishes, not on each keystroke.
        connect(line, &QLineEdit::editingFinished, this, [line, set] { set(line->text()); });
        control = line;
    }
    // Buttons returned above carry no value; every other control starts with the option's current
    // value.
    setControlValue(control, option);
    return control;
}

void IKScannerDeviceView::setControlValue(QWidget *control, const ScannerOption &option)
{
    // Blocks the control's signals so that showing a value does not send it back to the device as
    // an edit.
    const QSignalBlocker blocker(control);
    if (auto *box = qobject_cast<QCheckBox *>(control))
        box->setChecked(option.value.toBool());
    else if (auto *combo = qobject_cast<QComboBox *>(control))
        combo->setCurrentIndex(combo->findData(option.value));
    else if (auto *spin = qobject_cast<QDoubleSpinBox *>(control))
        spin->setValue(option.value.toDouble());
    else if (auto *spin = qobject_cast<QSpinBox *>(control))
        spin->setValue(option.value.toInt());
    else if (auto *line = qobject_cast<QLineEdit *>(control))
        line->setText(option.value.toString());
}

void IKScannerDeviceView::updateButtons()
{
    const bool open = device_ && device_->hasOpenSession();
    const bool scanning = device_ && device_->isScanning();
    scanButton_->setEnabled(open && !scanning);
    cancelButton_->setEnabled(scanning);
    // The whole form is disabled during a scan, so options cannot change mid page.
    form_->setEnabled(!scanning);
}

void IKScannerDeviceView::showError(const QString &message)
{
    statusLabel_->setText(message);
}
