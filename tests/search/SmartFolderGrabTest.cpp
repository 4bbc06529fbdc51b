/*
 * Screenshot tests for the smart-folder sheet, run once per theme through the parameterized
 * fixture. Each test opens a QWSmartFolderWindowController with stored rows and processes events
 * so the row editors exist. It then renders widgets at pixel ratios 1 and 2 and writes every image
 * under SEARCH_GRAB_DIR/<theme> through keepGrab. Besides keeping the images, the tests check that
 * each row's right end shows only its row colour, and that every title in the field pop-up ends
 * before the edge of its edit area.
 */
#include "SmartSheetFixture.h"

#include "controls/ThemePalette.h"
#include "search/QWSmartFolderWindowController.h"
#include "search/QWSmartRowEditor.h"
#include "search/SmartPopUp.h"
#include "testsupport/WidgetGrab.h"

#include <QDir>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

using namespace smarttest;

namespace {

QImage renderAt(QWidget &widget, qreal ratio)
{
    // The window background is painted along with the children, so the row shading shows in the
    // image.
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
    // Twelve stored rows, one for each editor type; the test below asserts that count.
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
        // The sheet fixture is set up first, then the theme named by the test parameter is applied
        // and the palette is made to follow it.
        SheetFixture::SetUp();
        QWThemeManager::themeManager().resetForTesting();
        QWThemeManager::themeManager().updateThemeByName(GetParam());
        themepalette::followTheme(&paletteOwner_);
    }
    // Object handed to followTheme; as a member it lives as long as the fixture.
    QObject paletteOwner_;
};

// Every editor type drawn in the theme at both pixel ratios, each row on
// the shading of its place.
TEST_P(SmartFolderGrabTest, EveryEditorType)
{
    auto *sheet = new QWSmartFolderWindowController;
    SmartFolderData data;
    // Operation true means every rule must hold.
    data.Operation = true;
    data.SmartData = oneRowOfEveryType();
    sheet->setSmartData(data.archivedData());
    sheet->setTitle(QStringLiteral("Everything"));
    sheet->show();
    // Events are processed so the shown sheet has built its row editors before they are read.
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
            // The pixel is 3 points in from the row's right edge and 2 points down, both scaled by
            // the ratio; for a row 578 wide at ratio 2 it is pixel (1150, 4).
            EXPECT_EQ(shade.rgb(), QWSmartRowEditor::rowColour(row->tag()).rgb())
                << row->leftStringValue().toStdString() << " " << ratio;
        }
    }
    const bool dark = GetParam() == QLatin1StringView("dark");
    // Row 0's colour has lightness below 128 only in the dark theme.
    EXPECT_EQ(QWSmartRowEditor::rowColour(0).lightness() < 128, dark);
    if (!dark) {
        // A fixed colour for row 1 is checked only in the light theme.
        EXPECT_EQ(QWSmartRowEditor::rowColour(1), QColor(237, 245, 254));
    }
    sheet->close();
}

// The field pop-up's frame is fixed: every field's title shows whole in it,
// ending clear of the edge the style cuts the label at.
TEST_P(SmartFolderGrabTest, EveryFieldTitleShowsWhole)
{
    auto *sheet = new QWSmartFolderWindowController;
    SmartFolderData data;
    data.SmartData = {storedRow("Title", "CONTAINS[cd]", "report")};
    sheet->setSmartData(data.archivedData());
    sheet->show();
    QCoreApplication::processEvents();
    ASSERT_FALSE(sheet->smartFolderView()->rowEditors().isEmpty());
    // The field pop-up of the only row is the widget under test.
    SmartPopUp &field = *sheet->smartFolderView()->rowEditors().first()->leftBtn();
    QStyleOptionComboBox option;
    option.initFrom(&field);
    // The area the style gives the combo box's label; every title must end inside it.
    const QRect room
        = field.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &field);
    for (qreal ratio : {1.0, 2.0}) {
        for (int index = 0; index < field.count(); ++index) {
            if (field.itemText(index).isEmpty())
                continue; // a separator
            // With no current item only the pop-up's frame is drawn, so the pixels that differ
            // from the titled render are the title's ink.
            field.setCurrentIndex(-1);
            const QImage blank = renderAt(field, ratio);
            field.setCurrentIndex(index);
            const QImage titled = renderAt(field, ratio);
            keepGrab(GetParam(), QStringLiteral("Field-%1").arg(field.itemText(index)), ratio, titled);
            // Stays -1 when no pixel differs, which the first check below reports.
            int rightmostInk = -1;
            for (int y = 0; y < titled.height(); ++y)
                for (int x = 0; x < titled.width(); ++x)
                    if (titled.pixel(x, y) != blank.pixel(x, y))
                        rightmostInk = std::max(rightmostInk, x);
            EXPECT_GE(rightmostInk, 0) << field.itemText(index).toStdString();
            // Ink must end before (room.right() - 1) device pixels; with room.right() 100 at ratio
            // 2 the rightmost allowed x is 197.
            EXPECT_LT(rightmostInk, (room.right() - 1) * ratio)
                << field.itemText(index).toStdString() << " at " << ratio << "x";
        }
    }
    sheet->close();
}

// Each TEST_P runs once with "light" and once with "dark" as GetParam().
INSTANTIATE_TEST_SUITE_P(Themes, SmartFolderGrabTest, testing::Values(QStringLiteral("light"), QStringLiteral("dark")));

} // namespace
