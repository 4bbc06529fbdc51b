/*
 * Builds and reads the mime data of drags of browser documents, and paints their drag image. Every
 * drag carries file URLs. Unless it is a SafeBox drag, it also carries this process's token and a
 * property list of object URIs, and isOwnDrag and fileInfoURIs check the token before reading
 * anything.
 */
#include "browser/ItemDragPayload.h"

#include "platform/foundation/PropertyList.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>

namespace itemdrag {

namespace {

QByteArray processToken()
{
    // The token is made once per process on first use, so every drag of this run carries the same
    // value and another instance's drags never match it.
    static const QByteArray token = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    return token;
}

constexpr double kBadgeHeight = 16;
constexpr double kBadgeMargin = 4;
constexpr double kBadgeRadius = 3;

void drawBadge(QPainter &painter, double imageWidth, qsizetype count)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(11);
    const QString text = badgeText(count);
    // The badge is at least as wide as it is high, so one digit gets a square badge. Longer text
    // widens it to its rounded advance plus 6.
    const double width = std::max(kBadgeHeight, std::round(QFontMetricsF(font).horizontalAdvance(text)) + 6);
    const QRectF badge(imageWidth - width - kBadgeMargin, kBadgeMargin, width, kBadgeHeight);
    QPainterPath path;
    path.addRoundedRect(badge, kBadgeRadius, kBadgeRadius);
    painter.fillPath(path, Qt::red);
    painter.setFont(font);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, badge.width());
    // A one-point black shadow under white text.
    painter.setPen(QColor(0, 0, 0, 200));
    painter.drawText(badge.translated(0, 1), Qt::AlignCenter, shown);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, shown);
}

} // namespace

QMimeData *mimeData(const Payload &payload)
{
    auto *data = new QMimeData;
    QList<QUrl> files;
    files.reserve(payload.paths.size());
    for (const QString &path : payload.paths)
        files.append(QUrl::fromLocalFile(path));
    data->setUrls(files);
    // SafeBox drags stop at the file URLs, so isOwnDrag is false for them and receivers see only
    // files.
    if (payload.safeBox)
        return data;
    data->setData(kResourceItemsType, processToken());
    QVariantList uris;
    uris.reserve(payload.objectURIs.size());
    for (const QUrl &uri : payload.objectURIs)
        uris.append(uri.toString(QUrl::FullyEncoded));
    data->setData(kFileInfoURIsType, platform::plist::write(uris, platform::plist::Format::Xml));
    return data;
}

bool isOwnDrag(const QMimeData *data)
{
    return data && data->hasFormat(kResourceItemsType) && data->data(kResourceItemsType) == processToken();
}

QList<QUrl> fileInfoURIs(const QMimeData *data)
{
    if (!isOwnDrag(data))
        return {};
    const platform::plist::ReadResult read = platform::plist::read(data->data(kFileInfoURIsType));
    QList<QUrl> uris;
    if (!read.ok())
        return uris;
    // Entries that aren't strict, valid, non-empty URLs are skipped one by one rather than failing
    // the whole list.
    for (const QVariant &entry : read.value.toList()) {
        const QUrl uri(entry.toString(), QUrl::StrictMode);
        if (uri.isValid() && !uri.isEmpty())
            uris.append(uri);
    }
    return uris;
}

QString badgeText(qsizetype count)
{
    return count > 999 ? QStringLiteral("999+") : QString::number(count);
}

QImage dragImage(const QImage &thumbnail, QSizeF size, qsizetype count, qreal devicePixelRatio)
{
    // The pixel size is the point size times the ratio: 64 by 64 points at ratio 2 gives a 128 by
    // 128 image that is painted in points.
    QImage image((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.drawImage(QRectF(QPointF(), size), thumbnail);
    if (count > 1)
        drawBadge(painter, size.width(), count);
    return image;
}

QPoint dragHotSpot()
{
    // Negative: the picture starts below and to the right of the pointer.
    return {-kDragPictureGap, -kDragPictureGap};
}

bool leftSlop(QPointF press, QPointF point, double halfSide)
{
    // Each axis is tested on its own, so the zone is a square, not a circle: with half side 4, a
    // move of (4, 4) is still inside.
    return std::abs(point.x() - press.x()) > halfSide || std::abs(point.y() - press.y()) > halfSide;
}

} // namespace itemdrag
