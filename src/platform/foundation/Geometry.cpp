/*
 * Reads and writes the brace-wrapped rectangle and size texts. Reading pulls up to four (or two)
 * numbers out of the text with a regular expression and ignores everything around them, so spacing
 * and braces need not be exact. Writing prints each field with twelve significant digits.
 */
#include "platform/foundation/Geometry.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <optional>

namespace platform {
namespace {

// The first `count` numbers of `text`, missing ones 0; nothing when the text
// holds no number or one of them is unusable.
template<size_t count> std::optional<std::array<double, count>> leadingNumbers(const QString &text)
{
    // Also matches "nan", "inf" and "infinity" in any case, so that the finiteness check below
    // rejects them rather than skipping them as text.
    static const QRegularExpression number(
        QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|[-+]?(?:nan|inf(?:inity)?))"),
        QRegularExpression::CaseInsensitiveOption);
    std::array<double, count> values {};
    size_t found = 0;
    // The loop stops after `count` matches, so later numbers are never looked at, even bad ones.
    // For example, "{{1, 2}, {3}}" with count 4 gives {1, 2, 3, 0}.
    for (auto it = number.globalMatch(text); it.hasNext() && found < count; ++found) {
        bool ok = false;
        const double value = it.next().captured().toDouble(&ok);
        if (!ok || !std::isfinite(value) || std::abs(value) > kGeometryLimit)
            return std::nullopt;
        values[found] = value;
    }
    // "abc" reaches this with found 0 and reads as empty.
    if (found == 0)
        return std::nullopt;
    return values;
}

QString formatNumber(double value)
{
    // With 12 significant digits, 0.5 prints as "0.5" and 1000000 prints as "1000000", not in
    // exponent form.
    return QString::number(value, 'g', 12);
}

} // namespace

QRectF NSRectFromString(const QString &text)
{
    const auto numbers = leadingNumbers<4>(text);
    if (!numbers)
        return {};
    const auto &[x, y, width, height] = *numbers;
    return QRectF(x, y, width, height);
}

QSizeF NSSizeFromString(const QString &text)
{
    const auto numbers = leadingNumbers<2>(text);
    if (!numbers)
        return {};
    return QSizeF((*numbers)[0], (*numbers)[1]);
}

QString NSStringFromRect(const QRectF &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(formatNumber(rect.x()), formatNumber(rect.y()), formatNumber(rect.width()), formatNumber(rect.height()));
}

QString NSStringFromSize(const QSizeF &size)
{
    return QStringLiteral("{%1, %2}").arg(formatNumber(size.width()), formatNumber(size.height()));
}

} // namespace platform
