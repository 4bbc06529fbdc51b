#pragma once

#include "SaneFixture.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "scanner/ScannerSettings.h"
#include "theme/QWThemeManager.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QSizeF &s, std::ostream *os)
{
    *os << "QSizeF(" << s.width() << ", " << s.height() << ")";
}
inline void PrintTo(const QSize &s, std::ostream *os)
{
    *os << "QSize(" << s.width() << ", " << s.height() << ")";
}

// `widget` drawn at `ratio`, kept under the build's grab folder for a person
// to look at.
inline QImage grabWidget(QWidget &widget, const QString &name, qreal ratio)
{
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image);
    QDir().mkpath(QStringLiteral(SCANNER_GRAB_DIR));
    image.save(QStringLiteral(SCANNER_GRAB_DIR "/%1-%2x.png").arg(name).arg(ratio));
    return image;
}

// Fresh settings, no theme and the bundle the build filled, for every test.
class ScannerTest : public testing::Test {
protected:
    static constexpr int kWait = 60000; // ms; only a broken helper or backend comes near it

    void SetUp() override
    {
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(SCANNER_RESOURCE_DIR));
        platform::UserDefaults::resetStandardUserDefaults();
        ScannerSettings::registerDefaults();
        QWThemeManager::themeManager().resetForTesting();
    }
    void TearDown() override
    {
        platform::dispatch::drainMainQueue();
        QWThemeManager::themeManager().resetForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
    }

    static bool waitUntil(const std::function<bool()> &done) { return QTest::qWaitFor(done, kWait); }

    // Four quadrants of a page, red, green, blue and yellow from the top
    // left clockwise, so any turn or crop shows in its corners.
    static QImage fourColours(const QSize &size)
    {
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        const int w = size.width() / 2;
        const int h = size.height() / 2;
        painter.fillRect(0, 0, w, h, Qt::red);
        painter.fillRect(w, 0, size.width() - w, h, Qt::green);
        painter.fillRect(w, h, size.width() - w, size.height() - h, Qt::blue);
        painter.fillRect(0, h, w, size.height() - h, Qt::yellow);
        return image;
    }
};
