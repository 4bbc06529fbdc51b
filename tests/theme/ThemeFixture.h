#pragma once

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "testsupport/TempHome.h"
#include "theme/QWThemeManager.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

// A tiny sprite sheet of 20-pixel solid blocks, one colour per block, so the
// colour at an image's centre tells which block was cut:
//   x 0-19 red, 20-39 green, 40-59 blue, 60-79 yellow; y 0-19 only.
// Its double-resolution twin has the same blocks in grey shades.
inline const QColor kBlockColours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};

inline QImage fixtureSheet(int scale = 1)
{
    QImage sheet(80 * scale, 20 * scale, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    for (int block = 0; block < 4; ++block)
        painter.fillRect(QRect(block * 20 * scale, 0, 20 * scale, 20 * scale),
            scale == 1 ? kBlockColours[block] : QColor::fromHsv(0, 0, 40 * (block + 1)));
    return sheet;
}

inline ThemeSheet fixtureThemeSheet()
{
    return ThemeSheet {fixtureSheet(1), fixtureSheet(2)};
}

// The colour at the centre of an image; invalid for none.
inline QColor centreColour(const ThemeImage &image)
{
    if (!image)
        return {};
    const QImage &pixels = image->imageRef();
    return pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
}

// Writes themes into a bundle of the test's own and points the program at it.
class ThemeTest : public testing::Test {
protected:
    void SetUp() override
    {
        bundle_ = testsupport::homePath() + QStringLiteral("/bundle");
        QDir().mkpath(bundle_ + QStringLiteral("/theme"));
        platform::Bundle::mainBundle().setResourcePath(bundle_);
        QWThemeManager::themeManager().resetForTesting();
    }
    void TearDown() override
    {
        QWThemeManager::themeManager().resetForTesting();
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(THEME_RESOURCE_DIR));
    }

    QString themeFile(const QString &name, const QString &extension) const
    {
        return QStringLiteral("%1/theme/%2.%3").arg(bundle_, name, extension);
    }
    QString writeTheme(const QString &name, const QVariantMap &description, bool withSheet = true)
    {
        const QString path = themeFile(name, QStringLiteral("plist"));
        EXPECT_TRUE(platform::plist::writeFile(path, description, platform::plist::Format::Xml));
        if (withSheet) {
            EXPECT_TRUE(fixtureSheet(1).save(themeFile(name, QStringLiteral("png"))));
            EXPECT_TRUE(fixtureSheet(2).save(themeFile(name + QStringLiteral("@2x"), QStringLiteral("png"))));
        }
        return path;
    }
    void writeRaw(const QString &name, const QString &extension, const QByteArray &bytes)
    {
        QFile file(themeFile(name, extension));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString bundle_;
};

// A sprite object description.
inline QVariantMap sprite(const QString &rects)
{
    return {{QStringLiteral("Type"), QStringLiteral("Sprite")}, {QStringLiteral("SpriteRect"), rects}};
}

inline QVariantMap colourObject(const QString &value)
{
    return {{QStringLiteral("Type"), QStringLiteral("Color")}, {QStringLiteral("ColorValue"), value}};
}
