#include "theme/ThemeImage.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

QImage filled(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Draws one theme image over its whole area, as the controls do.
class ImageWidget : public QWidget {
public:
    explicit ImageWidget(ThemeImage image)
        : image_(std::move(image))
    {
        resize(10, 10);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        image_->draw(painter, rect());
    }

private:
    ThemeImage image_;
};

TEST(ThemeImage, DrawsThePixelsOfTheDeviceItPaintsOn)
{
    // Red at one pixel per point, blue at two: the colour tells which was drawn.
    const auto image = std::make_shared<const QW_NSImage>(filled({10, 10}, Qt::red), filled({20, 20}, Qt::blue));
    struct Case {
        qreal ratio;
        QColor expected;
    };
    for (const Case &c : {Case {1.0, Qt::red}, Case {2.0, Qt::blue}}) {
        SCOPED_TRACE(c.ratio);
        QPixmap direct(QSize(10, 10) * c.ratio);
        direct.setDevicePixelRatio(c.ratio);
        {
            QPainter painter(&direct);
            image->draw(painter, QRectF(0, 0, 10, 10));
        }
        EXPECT_EQ(direct.toImage().pixelColor(3, 3), c.expected);

        // A widget rendered into the pixmap: the widget's own screen has ratio 1.
        ImageWidget widget(image);
        QPixmap rendered(QSize(10, 10) * c.ratio);
        rendered.setDevicePixelRatio(c.ratio);
        widget.render(&rendered);
        EXPECT_EQ(rendered.toImage().pixelColor(3, 3), c.expected);
    }
}

} // namespace
