#include "SmartSheetFixture.h"

#include "controls/ThemePalette.h"
#include "search/QWSmartFolderWindowController.h"
#include "testsupport/WidgetGrab.h"

#include <QDir>
#include <QPainter>

using namespace smarttest;

namespace {

QImage renderAt(QWidget &widget, qreal ratio)
{
    return testsupport::renderAt(widget, ratio, QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

void keepGrab(const QString &theme, const QString &name, qreal ratio, const QImage &grab)
{
    const QString folder = QStringLiteral(SEARCH_GRAB_DIR "/") + theme;
    QDir().mkpath(folder);
    grab.save(QStringLiteral("%1/%2@%3x.png").arg(folder, name).arg(int(ratio)));
}

// One rule of every editor type, with a value to show.
QList<SmartRowData> oneRowOfEveryType()
{
    return {storedRow("Title", "CONTAINS[cd]", "report"), storedRow("File Type", "==", qint64(1)),
        storedRow("Date Created", "AFTER", QVariantMap {{"Date", QDateTime(QDate(2026, 3, 1), QTime(12, 0))}}),
        storedRow("Date Imported", "ISINTHELAST", QVariantMap {{"IntValue", 3}, {"Index", 1}}),
        storedRow("Size", ">", QVariantMap {{"Size", 1.5}, {"Index", 1}}), storedRow("Label", "==", qint64(6)),
        storedRow("Rating", ">", qint64(3)), storedRow("Tag", "==", "Alpha"),
        storedRow("Author", "BEGINSWITH[cd]", "An"), storedRow("Collection", "==", qint64(0)),
        storedRow("DocumentSource", "==", "/x/Docs"), storedRow("Content", "CONTAINS[cd]", "invoice,tax")};
}

class SmartFolderGrabTest : public SheetFixture, public testing::WithParamInterface<QString> {
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        QWThemeManager::themeManager().resetForTesting();
        QWThemeManager::themeManager().updateThemeByName(GetParam());
        themepalette::followTheme(&paletteOwner_);
    }
    QObject paletteOwner_;
};

// Every editor type drawn in the theme at both pixel ratios, each row on
// the shading of its place.
TEST_P(SmartFolderGrabTest, EveryEditorType)
{
    auto *sheet = new QWSmartFolderWindowController;
    SmartFolderData data;
    data.Operation = true;
    data.SmartData = oneRowOfEveryType();
    sheet->setSmartData(data.archivedData());
    sheet->setTitle(QStringLiteral("Everything"));
    sheet->show();
    QCoreApplication::processEvents();
    const QList<QWSmartRowEditor *> &rows = sheet->smartFolderView()->rowEditors();
    ASSERT_EQ(rows.size(), 12);
    for (qreal ratio : {1.0, 2.0}) {
        keepGrab(GetParam(), QStringLiteral("SmartFolderSheet"), ratio, renderAt(*sheet, ratio));
        for (QWSmartRowEditor *row : rows) {
            const QImage grab = renderAt(*row, ratio);
            keepGrab(GetParam(), QStringLiteral("Rule-%1").arg(row->leftStringValue()).arg(row->tag()), ratio, grab);
            // Between the "+" and the row's right end only the shading shows.
            const QColor shade = grab.pixelColor(int((row->width() - 3) * ratio), int(2 * ratio));
            EXPECT_EQ(shade.rgb(), QWSmartRowEditor::rowColour(row->tag()).rgb())
                << row->leftStringValue().toStdString() << " " << ratio;
        }
    }
    const bool dark = GetParam() == QLatin1StringView("dark");
    EXPECT_EQ(QWSmartRowEditor::rowColour(0).lightness() < 128, dark);
    if (!dark) {
        EXPECT_EQ(QWSmartRowEditor::rowColour(1), QColor(237, 245, 254));
    }
    sheet->close();
}

INSTANTIATE_TEST_SUITE_P(Themes, SmartFolderGrabTest, testing::Values(QStringLiteral("light"), QStringLiteral("dark")));

} // namespace
