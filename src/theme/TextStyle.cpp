#include "theme/TextStyle.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QPainter>

namespace {

struct Face {
    QString family;
    bool bold = false;
};

// Faces that stand in for the names the themes were drawn with.
const QHash<QString, Face> &knownFaces()
{
    static const QHash<QString, Face> faces {
        {QStringLiteral("OpenSans"), {QStringLiteral("Open Sans"), false}},
        {QStringLiteral("OpenSans-Bold"), {QStringLiteral("Open Sans"), true}},
        {QStringLiteral("LucidaGrande"), {QStringLiteral("DejaVu Sans"), false}},
        {QStringLiteral("Helvetica"), {QStringLiteral("DejaVu Sans"), false}},
        {QStringLiteral("Comic Sans MS"), {QStringLiteral("Comic Neue"), false}},
    };
    return faces;
}

std::optional<Face> lookUpInstalledFace(const QString &name)
{
    const auto known = knownFaces().constFind(name);
    const Face face = known != knownFaces().constEnd() ? *known : Face {name, false};
    if (!QFontDatabase::hasFamily(face.family))
        return std::nullopt;
    return face;
}

// Asking the font database whether a family is installed goes through the
// system's font configuration, which costs more than drawing the text; views
// ask for their faces on every paint. The program adds no fonts while it
// runs, so each answer holds for the whole run.
std::optional<Face> installedFace(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    static QMutex mutex;
    static QHash<QString, std::optional<Face>> answers;
    const QMutexLocker lock(&mutex);
    const auto answered = answers.constFind(name);
    if (answered != answers.constEnd())
        return *answered;
    return *answers.insert(name, lookUpInstalledFace(name));
}

} // namespace

QString FontRegistry::familyForName(const QString &name)
{
    const auto face = installedFace(name);
    return face ? face->family : QString();
}

QFont FontRegistry::font(const QString &name, qreal size, qreal fallbackSize)
{
    const auto face = installedFace(name);
    if (!face || !(size > 0)) {
        QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        system.setPointSizeF(fallbackSize);
        return system;
    }
    QFont made(face->family);
    made.setPointSizeF(size);
    made.setBold(face->bold);
    return made;
}

void drawStyledText(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style)
{
    const QFontMetricsF metrics(style.font, painter.device());
    const QString shown = metrics.elidedText(text, style.elideMode, rect.width());
    painter.save();
    painter.setFont(style.font);
    const int flags = int(style.alignment) | Qt::TextSingleLine;
    if (style.shadowColor) {
        painter.setPen(*style.shadowColor);
        painter.drawText(rect.translated(style.shadowOffset), flags, shown);
    }
    painter.setPen(style.color);
    painter.drawText(rect, flags, shown);
    painter.restore();
}
