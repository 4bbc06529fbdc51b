#include "AppFixture.h"

#include "app/AppDelegate.h"
#include "platform/foundation/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kSystemFont = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

class CustomFontTest : public AppTest {
protected:
    void TearDown() override
    {
        // The fonts registered here are the process's: the tests after see none of them.
        QFontDatabase::removeAllApplicationFonts();
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(APP_RESOURCE_DIR));
        AppTest::TearDown();
    }
    // Places a copy of the system font at `relative` under the resources.
    void place(const QString &relative)
    {
        const QString path = resources.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QFile::copy(kSystemFont, path)) << relative.toStdString();
    }
    QTemporaryDir resources;
};

TEST_F(CustomFontTest, TheFontsUnderTheResourcesFontFolderAreRegisteredAtStart)
{
    if (!QFile::exists(kSystemFont))
        GTEST_SKIP() << "no " << kSystemFont.toStdString() << " to register (fonts-dejavu-core)";
    place(QStringLiteral("font/Sans/Deep/One.ttf"));
    place(QStringLiteral("font/Upper.TTF"));
    place(QStringLiteral("font/Other.otf"));
    place(QStringLiteral("Outside.ttf"));
    QFile notAFont(resources.filePath(QStringLiteral("font/Broken.ttf")));
    ASSERT_TRUE(notAFont.open(QIODevice::WriteOnly));
    notAFont.write("not a font");
    notAFont.close();
    platform::Bundle::mainBundle().setResourcePath(resources.path());

    EXPECT_EQ(AppDelegate::loadCoustomFont(), QStringList {QStringLiteral("DejaVu Sans")});

    // The program's own resources hold no font folder today.
    platform::Bundle::mainBundle().setResourcePath(QStringLiteral(APP_RESOURCE_DIR));
    EXPECT_EQ(AppDelegate::loadCoustomFont(), QStringList());
}

} // namespace
