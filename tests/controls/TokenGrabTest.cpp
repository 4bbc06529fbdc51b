#include "TokenEditorFixture.h"

#include "testsupport/InkContrast.h"
#include "theme/ThemeNames.h"

#include <QDir>
#include <QHash>

#include <algorithm>

namespace {

void keepGrab(const QString &theme, const QString &name, qreal ratio, const QImage &grab)
{
    const QString folder = QStringLiteral(CONTROLS_GRAB_DIR "/") + theme;
    QDir().mkpath(folder);
    grab.save(QStringLiteral("%1/%2@%3x.png").arg(folder, name).arg(int(ratio)));
}

// One cell in each of its looks: normal, under the pointer, button held.
enum class Look { Normal, Hover, Pressed };

void setLook(QWTokenAttachmentCell &cell, Look look)
{
    cell.setIsHighlight(look == Look::Hover);
    cell.setIsButtonDeleteDown(look == Look::Pressed);
}

class TokenGrabTest : public TokenEditorTest, public testing::WithParamInterface<QString> {
protected:
    void SetUp() override
    {
        TokenEditorTest::SetUp();
        QWThemeManager::themeManager().updateThemeByName(GetParam());
    }
};

// Three rows of cells, one row a look; the capsule is skin, not the base
// cell's red, each look is its own and the text has its ellipsis.
TEST_P(TokenGrabTest, CellsDrawTheirSkinInEveryLook)
{
    QWTokenTagAttachmentCell tag(QStringLiteral("Receipts"));
    QWTokenAuthorAttachmentCell author(QStringLiteral("Ann Smith"));
    QWTokenContentAttachmentCell content(QStringLiteral("invoice"));
    QWTokenTagAttachmentCell wide(QString(60, QLatin1Char('W')));
    QWTokenAttachmentCell *cells[] = {&tag, &author, &content, &wide};
    for (qreal ratio : {1.0, 2.0}) {
        QImage sheet(QSize(640, 90) * ratio, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(ratio);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        qreal x = 4;
        for (QWTokenAttachmentCell *cell : cells) {
            const QSizeF size = cell->cellSize();
            for (Look look : {Look::Normal, Look::Hover, Look::Pressed}) {
                setLook(*cell, look);
                cell->drawWithFrame(painter, QRectF(QPointF(x, 4 + int(look) * 28), size));
            }
            x += size.width() + 8;
        }
        painter.end();
        keepGrab(GetParam(), QStringLiteral("TokenCells"), ratio, sheet);

        const QRectF tagFrame(QPointF(4, 4), tag.cellSize());
        const QColor middle = probe(sheet, tagFrame.x() + 6, tagFrame.center().y());
        EXPECT_FALSE(near(middle, Qt::white, 10)) << describe(middle);
        EXPECT_FALSE(near(middle, Qt::red, 30)) << describe(middle);
        // Beside the cross, on the button's face.
        const QPointF button = tag.buttonRectByCellFrame(tagFrame).center() + QPointF(3, 0);
        const QColor normalButton = probe(sheet, button.x(), button.y());
        const QColor pressedButton = probe(sheet, button.x(), button.y() + 56);
        EXPECT_FALSE(near(normalButton, pressedButton, 10)) << describe(normalButton) << describe(pressedButton);
        const QColor hoverMiddle = probe(sheet, tagFrame.x() + 6, tagFrame.center().y() + 28);
        EXPECT_FALSE(near(middle, hoverMiddle, 4)) << describe(middle) << describe(hoverMiddle);
        // Both ends are round: the corners of the capsule's box stay bare.
        const qreal capsuleTop = tagFrame.bottom() - 20 + 1.5;
        for (const qreal x : {tagFrame.x() + 3.6, tagFrame.right() - 3.6}) {
            const QColor corner = probe(sheet, x, capsuleTop + 0.5);
            EXPECT_TRUE(near(corner, Qt::white, 30)) << x << describe(corner);
        }
    }
}

TEST_P(TokenGrabTest, EditorShowsTokensAndLooseText)
{
    editor->setTokenValues({"Receipts", "2024", "tax"});
    play(QStringLiteral("<End>draft"));
    textView()->cellAt(1)->setIsHighlight(true);
    for (qreal ratio : {1.0, 2.0}) {
        const QImage grab = render(*editor, ratio, Qt::white);
        keepGrab(GetParam(), QStringLiteral("TokenEditor"), ratio, grab);
        const QRectF first = textView()->tokenRect(0).translated(textView()->viewport()->pos());
        EXPECT_FALSE(near(probe(grab, first.x() + 6, first.center().y()), Qt::white, 10));
    }
}

TEST_P(TokenGrabTest, DragImageIsTheToken)
{
    QWTokenTagAttachmentCell cell(QStringLiteral("Receipts"));
    for (qreal ratio : {1.0, 2.0}) {
        const QImage thumb = cell.thumbImage(ratio);
        keepGrab(GetParam(), QStringLiteral("TokenDragImage"), ratio, thumb);
        EXPECT_EQ(thumb.size(), (cell.cellSize() * ratio).toSize());
        EXPECT_GT(probe(thumb, 12, 10).alpha(), 200);
    }
}

// An empty editor one line high, in a font as tall as the line allows (the
// inspector's), shows its placeholder whole: its descenders clear the
// editor's lower edge and its top clears the upper one.
TEST_P(TokenGrabTest, ThePlaceholderOfAnEmptyOneLineEditorIsShownWhole)
{
    editor->setGeometry(0, 0, 219, 23);
    QFont font = editor->font();
    font.setPointSizeF(14);
    editor->setTextFont(font);
    editor->setPlaceHolderString(QStringLiteral("add a tag..."));
    textView()->clearFocus();
    const QImage grab = editor->grab().toImage();
    keepGrab(GetParam(), QStringLiteral("TokenPlaceholder"), 1, grab);
    // The ground is the commonest colour where the text is.
    QHash<QRgb, int> counts;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width() / 2; ++x)
            ++counts[grab.pixel(x, y)];
    const QColor ground = QColor::fromRgb(std::max_element(counts.begin(), counts.end()).key());
    int top = grab.height();
    int bottom = -1;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width() / 2; ++x)
            if (!near(grab.pixelColor(x, y), ground, 12)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, 0) << "no placeholder drawn";
    EXPECT_GT(top, 0);
    EXPECT_LT(bottom, grab.height() - 1);
    // As tall as its letters: the clip leaves the "g" without its tail.
    const int letters = QFontMetrics(font).tightBoundingRect(QStringLiteral("add a tag...")).height();
    EXPECT_GE(bottom - top + 1, letters - 1) << "the descenders are cut";
}

// An author's name reads on its capsule, under the pointer or not.
TEST_P(TokenGrabTest, AuthorNamesReadOnTheirCapsules)
{
    QWTokenAuthorAttachmentCell author(QStringLiteral("Ann Smith"));
    const QSizeF size = author.cellSize();
    for (const Look look : {Look::Normal, Look::Hover}) {
        setLook(author, look);
        for (const qreal ratio : {1.0, 2.0}) {
            QImage sheet((size.toSize() + QSize(8, 8)) * ratio, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(ratio);
            sheet.fill(Qt::white);
            QPainter painter(&sheet);
            author.drawWithFrame(painter, QRectF(QPointF(4, 4), size));
            painter.end();
            keepGrab(GetParam(), QStringLiteral("AuthorCell%1").arg(int(look)), ratio, sheet);
            // The name's part of the capsule, left of its button.
            const QRectF name(4 + 10, 4 + size.height() - 17, size.width() - 34, 14);
            EXPECT_GE(
                testsupport::strongestContrast(sheet, QRectF(name.topLeft() * ratio, name.size() * ratio).toRect()),
                4.5)
                << "look " << int(look) << " at " << ratio << "x";
        }
    }
}

// With attributes of its own the placeholder is drawn in their style, set
// in by their offset; without, in the text view's own placeholder colour.
TEST_P(TokenGrabTest, AStyledPlaceholderIsDrawnInItsStyleAtItsOffset)
{
    editor->setGeometry(0, 0, 219, 23);
    editor->setPlaceHolderString(QStringLiteral("add a tag..."));
    textView()->clearFocus();
    // The first column holding the pure red of the style; -1 for none.
    const auto firstRedColumn = [this] {
        const QImage grab = textView()->viewport()->grab().toImage();
        for (int x = 0; x < grab.width(); ++x)
            for (int y = 0; y < grab.height(); ++y)
                if (near(grab.pixelColor(x, y), Qt::red, 60))
                    return x;
        return -1;
    };
    EXPECT_EQ(firstRedColumn(), -1);
    TextStyle style;
    style.font = editor->font();
    style.color = Qt::red;
    editor->setPlaceHolderTextAttrible(PlaceHolderTextAttrible {style, QPointF(30, 0)});
    ASSERT_TRUE(editor->placeHolderTextAttrible());
    EXPECT_EQ(editor->placeHolderTextAttrible()->textOff, QPointF(30, 0));
    EXPECT_GE(firstRedColumn(), 30);
    editor->setPlaceHolderTextAttrible(std::nullopt);
    EXPECT_EQ(firstRedColumn(), -1);
}

INSTANTIATE_TEST_SUITE_P(BothThemes, TokenGrabTest, testing::ValuesIn(themenames::themeNames()),
    [](const testing::TestParamInfo<QString> &info) { return info.param.toStdString(); });

} // namespace
