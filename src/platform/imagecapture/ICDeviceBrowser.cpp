/*
 * Tracks which scanners are present by asking SANE for its device list on a repeating timer and
 * turning each answer into add and remove signals. Each poll runs saneDevices on the shared
 * SaneThread, and the list comes back to receive through platform::tiedFromWorker. receive filters
 * the list by the browsed mask and diffs it by name against devices_. It then emits the changes
 * and owns the ICDevice objects it creates. The polling_ flag links poll and receive, so only one
 * question to SANE is in flight at a time.
 */
#include "platform/imagecapture/ICDeviceBrowser.h"

#include "platform/foundation/Tied.h"
#include "platform/imagecapture/SaneThread.h"

#include <sane/sane.h>

#include <chrono>

using platform::imagecapture::SaneThread;

namespace {

// Used by the constructor as the timer interval; start also polls at once, so the first answer
// does not wait for it.
constexpr std::chrono::seconds kDefaultPollInterval(3);

QList<ICDeviceDescription> saneDevices()
{
    QList<ICDeviceDescription> found;
    const SANE_Device **list = nullptr;
    // Returns an empty list when SANE is not initialised, the call fails or no list comes back,
    // which receive treats as every known device having gone.
    if (!SaneThread::isInitialised() || sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
        return found;
    // The list ends at its first null entry; the 1024 bound stops the walk even if that null never
    // comes.
    for (int i = 0; list[i] && i < 1024; ++i) {
        const SANE_Device *device = list[i];
        // A device without a name cannot be matched between polls, so it is dropped; missing
        // vendor, model or type become empty strings instead.
        if (!device->name)
            continue;
        found.append({QString::fromUtf8(device->name), QString::fromUtf8(device->vendor ? device->vendor : ""),
            QString::fromUtf8(device->model ? device->model : ""),
            QString::fromUtf8(device->type ? device->type : "")});
    }
    return found;
}

} // namespace

ICDeviceBrowser::ICDeviceBrowser(QObject *parent)
    : QObject(parent)
{
    timer_.setInterval(kDefaultPollInterval);
    // Every timeout polls again until stop is called.
    connect(&timer_, &QTimer::timeout, this, &ICDeviceBrowser::poll);
}

ICDeviceBrowser::~ICDeviceBrowser() = default;

void ICDeviceBrowser::start()
{
    if (!timer_.isActive())
        timer_.start();
    // Polls straight away as well as starting the timer; calling start while browsing keeps the
    // timer running and only adds this extra poll.
    poll();
}

void ICDeviceBrowser::stop()
{
    timer_.stop();
}

void ICDeviceBrowser::poll()
{
    // One question at a time: a slow backend must not pile them up.
    if (polling_)
        return;
    // Cleared only in receive, so a poll whose answer never arrives blocks all later ones.
    polling_ = true;
    const auto receiveFound
        = platform::tiedFromWorker(this, [this](const QList<ICDeviceDescription> &found) { receive(found); });
    SaneThread::shared().post([receiveFound] { receiveFound(saneDevices()); });
}

bool ICDeviceBrowser::accepts(unsigned mask, unsigned type)
{
    const unsigned kinds = ICDeviceTypeMaskCamera | ICDeviceTypeMaskScanner;
    // The mask and the type must share at least one kind bit (camera or scanner) and at least one
    // other bit (a place). For example, a local scanner passes the default mask, but a mask naming
    // only the scanner kind passes nothing.
    return (mask & type & kinds) && (mask & type & ~kinds);
}

ICDeviceBrowser::Difference ICDeviceBrowser::difference(
    const QStringList &known, const QList<ICDeviceDescription> &found)
{
    Difference difference;
    QStringList foundNames;
    for (const ICDeviceDescription &description : found) {
        foundNames.append(description.name);
        // Devices are matched by name alone, so a device whose other details change under the same
        // name is neither added nor removed.
        if (!known.contains(description.name))
            difference.added.append(description);
    }
    for (const QString &name : known)
        if (!foundNames.contains(name))
            difference.removed.append(name);
    return difference;
}

void ICDeviceBrowser::receive(const QList<ICDeviceDescription> &found)
{
    // Cleared first so that the next timer tick may ask again.
    polling_ = false;
    QList<ICDeviceDescription> wanted;
    for (const ICDeviceDescription &description : found)
        if (accepts(mask_, description.typeMask()))
            wanted.append(description);
    QStringList known;
    for (ICDevice *device : devices_)
        known.append(device->description().name);
    const Difference change = difference(known, wanted);
    // The second argument tells listeners whether more of the same change follows; with three
    // removals it is true, true, false.
    for (qsizetype i = 0; i < change.removed.size(); ++i) {
        const auto gone = std::find_if(devices_.begin(), devices_.end(),
            [&](ICDevice *device) { return device->description().name == change.removed[i]; });
        ICDevice *device = *gone;
        devices_.erase(gone);
        emit didRemoveDevice(device, i + 1 < change.removed.size());
        // Deleted later rather than now, so slots connected to didRemoveDevice can still use the
        // pointer.
        device->deleteLater();
    }
    for (qsizetype i = 0; i < change.added.size(); ++i) {
        const ICDeviceDescription &description = change.added[i];
        // Devices with the scanner bit become ICScannerDevice; the rest become plain ICDevice,
        // parented to the browser.
        ICDevice *device = description.typeMask() & ICDeviceTypeMaskScanner ? new ICScannerDevice(description, this)
                                                                            : new ICDevice(description, this);
        devices_.append(device);
        emit didAddDevice(device, i + 1 < change.added.size());
    }
}
