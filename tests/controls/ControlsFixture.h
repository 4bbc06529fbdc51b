#pragma once

#include "controls/ControlsSettings.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QRect &r, std::ostream *os)
{
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

// Every test starts with no theme and the bundle the build filled.
class ControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(THEME_RESOURCE_DIR));
        platform::UserDefaults::resetStandardUserDefaults();
        ControlsSettings::registerDefaults();
        QWThemeManager::themeManager().resetForTesting();
    }
    void TearDown() override
    {
        QWThemeManager::themeManager().resetForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
    }
};

// A test with a window of its own for the controls under test.
class WindowTest : public ControlsTest {
protected:
    // Resizes the window and shows it (offscreen); false when it never appeared.
    bool showWindow(const QSize &size)
    {
        window.resize(size);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    QWidget window;
};

// A widget drawn into an image of `ratio` device pixels per point, on a
// transparent or given background.
inline QImage render(QWidget &widget, qreal ratio = 1.0, const QColor &background = Qt::transparent)
{
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The colour at a point given in points.
inline QColor probe(const QImage &image, qreal x, qreal y)
{
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

// Whether two colours differ by at most `tolerance` in every channel.
inline bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

inline std::string describe(const QColor &colour)
{
    return colour.name(QColor::HexArgb).toStdString();
}

// A sprite sheet of solid 20 x 20 blocks side by side, one colour each, so a
// probe tells which block an image was cut from.
inline ThemeSheet solidSheet(const std::vector<QColor> &colours, int side = 20)
{
    QImage sheet(int(colours.size()) * side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    for (size_t i = 0; i < colours.size(); ++i)
        painter.fillRect(QRect(int(i) * side, 0, side, side), colours[i]);
    painter.end();
    QImage sheet2x = sheet.scaled(sheet.size() * 2);
    return ThemeSheet {sheet, sheet2x};
}

// The rectangle text of block `index` of a solid sheet.
inline QString blockRect(int index, int side = 20, int width = 20)
{
    return QStringLiteral("{{%1, 0}, {%2, %3}}").arg(index * side).arg(width).arg(side);
}

// A theme class parsed from `description` over `sheet`, kept for the test.
inline std::unique_ptr<QWThemeClass> makeThemeClass(
    const QString &name, const QVariantMap &description, const ThemeSheet &sheet)
{
    auto themeClass = std::make_unique<QWThemeClass>(description, name, &sheet);
    themeClass->load();
    return themeClass;
}
