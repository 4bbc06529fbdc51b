#include "ControlsFixture.h"

#include "controls/FlagSwatch.h"
#include "theme/ThemeNames.h"

#include <QPixmap>

#include <algorithm>

namespace {

// The swatch shows the half of a label's tab beside a document's frame. The
// "None" tab is an outline only: the half must be a closed shape of its
// own, not an open stroke that reads as a stray half-circle.
TEST_F(ControlsTest, EverySwatchIsClosedAtItsLeftEnd)
{
    for (const QString &theme : themenames::themeNames()) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        for (int label = 0; label <= 7; ++label) {
            const QIcon icon = flagSwatchIcon(label);
            ASSERT_FALSE(icon.isNull()) << label;
            for (const qreal ratio : {1.0, 2.0}) {
                const QImage swatch = icon.pixmap(QSize(16, 20), ratio).toImage();
                ASSERT_EQ(swatch.height(), int(20 * ratio));
                // Half-way down, within the first point and a half.
                int inked = 0;
                for (int x = 0; x < int(1.5 * ratio); ++x)
                    inked = std::max(inked, qAlpha(swatch.pixel(x, swatch.height() / 2)));
                EXPECT_GT(inked, 100) << theme.toStdString() << " label " << label << " at " << ratio << "x";
            }
        }
    }
}

} // namespace
