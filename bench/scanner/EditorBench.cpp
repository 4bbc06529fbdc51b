/*
 * Times the editor's crop of a turned page against QImage's own rotate-and-copy of the same region
 * and checks that the two give the same pixels. It then times whole repaints of the view while a
 * crop corner is dragged. A banded A4 page at 300 dpi is loaded into a 900 by 700 view turned 90
 * degrees. The crop rectangle, given in view coordinates, is mapped back to page pixels by undoing
 * the view's scale and centring, so that the plain transforms cut the same region. The home folder
 * is temporary, and the platform is offscreen unless one is already chosen.
 */
#include "common/BenchHome.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"
#include "scanner/QWEditorImageView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QSize kA4At300Dpi(2480, 3508);

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

QImage scannedPage()
{
    QImage page(kA4At300Dpi, QImage::Format_RGB32);
    QPainter painter(&page);
    // Each band is height/16 + 1 rows tall so that integer division leaves no row unpainted: for
    // 3508 rows the last band starts at 3288, and its 220 rows reach 3508.
    for (int band = 0; band < 16; ++band)
        painter.fillRect(
            0, band * page.height() / 16, page.width(), page.height() / 16 + 1, QColor::fromHsv(band * 22, 120, 230));
    return page;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    // Values are taken by copy, so sorting leaves the caller's vector alone. The index is clamped
    // to the last element: with 200 values, 0.5 picks index 100, 0.95 picks 190, and 1.0 picks 199
    // instead of running past the end.
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QImage page = scannedPage();
    const double pageMiB = double(page.sizeInBytes()) / (1 << 20);
    QWEditorImageView view;
    view.resize(900, 700);
    view.show();
    view.setSourceImage(page);
    view.setAngle(90);
    // The middle of the turned page, a little off whole points.
    view.beginCrop();
    const QRectF crop = view.cropObj()->cropRect().adjusted(40.3, 30.7, -50.2, -20.9);

    // The crop the editor makes, as the plain transforms would make it.
    QImage ours;
    const long peakBefore = peakResidentKilobytes();
    const double oursMs = bestMillisecondsOf([&] {
        view.beginCrop();
        view.cropObj()->setCropRect(crop);
        ours = view.crop();
    });
    const long peakAfter = peakResidentKilobytes();
    const double scale = view.scale();
    const QRectF turnedRect(0, 0, page.height(), page.width());
    const QRectF lowerLeft(
        (view.width() - turnedRect.width() * scale) / 2, (view.height() - turnedRect.height() * scale) / 2, 0, 0);
    // The y formula measures the crop's top edge down from the page's upper edge, reading the crop
    // rectangle's y as rising from the bottom. toAlignedRect rounds the fractional edges outward,
    // and the intersection keeps the rectangle on the 3508 by 2480 turned page.
    const QRect pixels = QRectF((crop.x() - lowerLeft.x()) / scale,
        (lowerLeft.y() + turnedRect.height() * scale - crop.y() - crop.height()) / scale, crop.width() / scale,
        crop.height() / scale)
                             .toAlignedRect()
                             .intersected(turnedRect.toRect());
    QImage plain;
    const double plainMs = bestMillisecondsOf([&] { plain = page.transformed(QTransform().rotate(-90)).copy(pixels); });
    std::printf("crop and turn of a %dx%d page (%.1f MiB)   load %s\n", page.width(), page.height(), pageMiB,
        qPrintable(loadAverage()));
    std::printf("  editor %.1f ms, plain QImage transforms %.1f ms: %.2fx; equal pixel for pixel: %s (%dx%d)\n", oursMs,
        plainMs, oursMs / plainMs, ours == plain ? "yes" : "no", ours.width(), ours.height());
    // The growth covers all of the editor's timed crops; dividing by the page's 33.2 MiB gives
    // copies, so 66.4 MiB of growth prints 2.00.
    std::printf("  peak resident growth during the editor's crops: %.1f MiB, %.2f page copies\n",
        double(peakAfter - peakBefore) / 1024, double(peakAfter - peakBefore) / 1024 / pageMiB);

    // Repaints while a corner is dragged across the page.
    view.setSourceImage(page);
    view.beginCrop();
    const QRectF start = view.cropObj()->cropRect();
    const QPointF corner = view.toWidget(start.topLeft() + QPointF(start.width(), start.height()));
    QMouseEvent press(QEvent::MouseButtonPress, corner, view.mapToGlobal(corner), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&view, &press);
    // Each step drawn whole, as the window would after the move.
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> repaints;
    for (int step = 0; step < 200; ++step) {
        const QPointF to = corner + QPointF(-step, step * 0.7);
        QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&view, &move);
        // Only the render is timed, not the handling of the move event, and the same frame is
        // reused for every step.
        repaints.push_back(millisecondsOf([&] { view.render(&frame); }));
    }
    std::printf("  repaints during a crop drag: median %.2f ms, p95 %.2f ms over %zu steps   load %s\n",
        percentile(repaints, 0.5), percentile(repaints, 0.95), repaints.size(), qPrintable(loadAverage()));
    return 0;
}
