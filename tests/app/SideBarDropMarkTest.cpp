// Under a drag over the second side bar's tags, the tag that would take the
// drop is marked apart from the others that could: the user sees which one
// receives it. Both themes, at one and two pixels a point.
#include "LibraryWindowFixture.h"

#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SideBarModel.h"
#include "sidebar/SubSideBarDataSource.h"
#include "testsupport/TempHome.h"
#include "theme/QWThemeManager.h"

#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>

namespace {

// Finds the tag rows of the second side bar, renders its view into an image and reads colours from
// that image, for the drop-mark test.
class SideBarDropMarkTest : public LibraryWindowTest {
protected:
    QWSideBarOutlineView &view() const { return *controller->subSideBar()->view(); }
    SubSideBarDataSource &second() const { return *controller->subSideBar()->dataSource(); }
    QRect rowOf(const QString &title) const
    {
        // Only the children of the tags root are searched. An empty rect comes back when no tag
        // has this title or its row is not laid out yet, and the wait below depends on that.
        for (const QWNodePtr &row : second().tagsRoot()->children())
            if (row->title() == title)
                return view().visualRect(second().model()->indexForNode(row.get()));
        return {};
    }
    // The colour of a row where neither its title nor its count is drawn.
    static QColor colourInRow(const QImage &image, const QRect &row)
    {
        const qreal ratio = image.devicePixelRatio();
        // Logical coordinates are scaled to device pixels: at ratio 2, an image 400 px wide is 200
        // points, 200 − 12 = 188, and 188 × 2 = 376, so the sample lies 12 points in from the
        // right edge at the height of the row's centre.
        return image.pixelColor(int((image.width() / ratio - 12) * ratio), int(row.center().y() * ratio));
    }
    QImage render(const QString &name, qreal ratio) const
    {
        // The image is sized in device pixels and carries the ratio, so the view paints in points
        // scaled by the ratio. The transparent fill leaves no undefined pixels where the view
        // paints nothing.
        QImage image(view().size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        view().render(&image);
        // The folder is created first because QImage::save does not create directories; one of the
        // files is named, for example, subsidebar-drop-receiver-dark-2x.png.
        QDir().mkpath(QStringLiteral(APP_GRAB_DIR));
        image.save(QStringLiteral(APP_GRAB_DIR "/%1-%2x.png").arg(name).arg(ratio));
        return image;
    }
};

TEST_F(SideBarDropMarkTest, OnlyTheTagUnderThePointerShowsAsTheReceiver)
{
    for (const char *name : {"red", "green", "blue"})
        tag(QString::fromUtf8(name));
    // The tags are saved before open() so the window loads all three.
    ASSERT_TRUE(context().save());
    const QString file = testsupport::writeFile(QStringLiteral("drop/a.pdf"), "%PDF-1.4\n");
    open();
    sideBar().selectNode(sideBar().tagsNode());
    // Selecting Tags fills the second side bar later, so the test waits up to 10 s for the last
    // tag's row to have a place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rowOf(QStringLiteral("blue")).isEmpty(); }, 10000));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint over = rowOf(QStringLiteral("green")).center();
    QDragEnterEvent enter(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drag enters and then moves over green, as a real drag would, before the move's
    // acceptance is checked.
    QCoreApplication::sendEvent(view().viewport(), &enter);
    QDragMoveEvent move(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view().viewport(), &move);
    ASSERT_TRUE(move.isAccepted()) << "a tag takes files";
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        // The theme changes while the drag is still over green, so each render shows the same drop
        // state in the new colours.
        QWThemeManager::themeManager().updateThemeByName(theme);
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE((theme + QString::number(ratio)).toStdString());
            const QImage image = render(QStringLiteral("subsidebar-drop-receiver-") + theme, ratio);
            const QColor receiver = colourInRow(image, rowOf(QStringLiteral("green")));
            const QColor other = colourInRow(image, rowOf(QStringLiteral("red")));
            EXPECT_EQ(colourInRow(image, rowOf(QStringLiteral("blue"))), other) << "the other tags look alike";
            EXPECT_EQ(other.rgb(), view().dropTintColor().rgb()) << "the other tags could take the drop too";
            EXPECT_EQ(receiver.rgb(), view().dropReceiverColor().rgb());
            EXPECT_NE(receiver.rgb(), other.rgb()) << "the receiving tag looks like the others";
        }
    }
    QDragLeaveEvent leave;
    // The leave event ends the drag that the enter event began.
    QCoreApplication::sendEvent(view().viewport(), &leave);
}

} // namespace
