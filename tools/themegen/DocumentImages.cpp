#include "DocumentImages.h"

#include "BundleImages.h"

#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kStarSide = 14;
constexpr int kIconSide = 128;

QPainterPath starPath(const QRectF &box)
{
    QPainterPath path;
    const QPointF centre = box.center();
    const double outer = box.width() / 2 - 0.5;
    const double inner = outer * 0.45;
    for (int point = 0; point < 10; ++point) {
        const double radius = point % 2 ? inner : outer;
        const double angle = M_PI / 2 + point * M_PI / 5;
        const QPointF at(centre.x() + radius * std::cos(angle), centre.y() - radius * std::sin(angle));
        point ? path.lineTo(at) : path.moveTo(at);
    }
    path.closeSubpath();
    return path;
}

QImage ratingImage()
{
    QImage image(kStarSide, 2 * kStarSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x9a, 0x9a, 0x9a), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(starPath(QRectF(0, 0, kStarSide, kStarSide)));
    painter.setPen(QPen(QColor(0xd8, 0x9a, 0x12), 1));
    painter.setBrush(QColor(0xf5, 0xb8, 0x2e));
    painter.drawPath(starPath(QRectF(0, kStarSide, kStarSide, kStarSide)));
    return image;
}

// A page with a folded corner and the kind's first extension on a band in
// a colour of its own.
QImage fileIcon(int kindID, const QString &label)
{
    QImage image(kIconSide, kIconSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF page(20, 8, 88, 112);
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - 24, page.top());
    outline.lineTo(page.right(), page.top() + 24);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    painter.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 2));
    painter.setBrush(Qt::white);
    painter.drawPath(outline);
    const QColor band = kindID < 0 ? QColor(0x90, 0x90, 0x90) : QColor::fromHsv((kindID * 47) % 360, 170, 200);
    const QRectF bandRect(page.left() - 6, page.bottom() - 44, page.width() + 12, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    painter.drawRoundedRect(bandRect, 3, 3);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(bandRect, Qt::AlignCenter, label.left(5).toUpper());
    return image;
}

} // namespace

bool writeDocumentImages(const QString &resourceFolder, const QString &kindTablePath)
{
    const platform::plist::ReadResult table = platform::plist::readFile(kindTablePath);
    if (!table.ok()) {
        std::fprintf(stderr, "themegen: cannot read %s: %s\n", qPrintable(kindTablePath), qPrintable(table.error));
        return false;
    }
    const QString iconFolder = resourceFolder + QStringLiteral("/fileicon");
    if (!QDir().mkpath(iconFolder) || !writePng(ratingImage(), resourceFolder + QStringLiteral("/rating.png")))
        return false;
    if (!writePng(fileIcon(-1, QStringLiteral("?")), iconFolder + QStringLiteral("/-1.png")))
        return false;
    for (const QVariant &entry : table.value.toMap().value(QStringLiteral("SupportList")).toList()) {
        const QVariantMap kind = entry.toMap();
        const int kindID = kind.value(QStringLiteral("ID")).toInt();
        const QString extension = kind.value(QStringLiteral("Extension")).toString().section(QLatin1Char(','), 0, 0);
        if (!writePng(fileIcon(kindID, extension), iconFolder + QStringLiteral("/%1.png").arg(kindID)))
            return false;
    }
    return true;
}
