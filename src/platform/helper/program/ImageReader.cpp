/*
 * Makes previews of pictures in any format Qt's image plugins read. The size an image declares is
 * checked against a side and a pixel limit before any decoding, the decoder is asked to scale
 * large pictures down as it reads, and the result is passed through fittedImage.
 */
#include "DocumentReader.h"

#include <QImageReader>

namespace helperprocess {

namespace {

// Images declaring more pixels than this are refused before decoding.
constexpr qint64 kMaxDeclaredPixels = 200LL * 1000 * 1000;
// Either side above this is refused, whatever the pixel count.
constexpr int kMaxDeclaredSide = 65535;

// Pictures in any format Qt's image plugins decode.
class ImageReader : public DocumentReader {
public:
    // The MIME type is ignored: only whether a Qt plugin recognises the file decides.
    bool reads(const QString &path, const QMimeType &) const override { return QImageReader(path).canRead(); }

    QImage preview(const QString &path, const QSize &size, QString *error) const override
    {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize declared = reader.size();
        // An invalid size means none could be read; an empty one has a zero side.
        if (!declared.isValid() || declared.isEmpty()) {
            *error = QStringLiteral("the image has no readable size");
            return {};
        }
        // The product is taken in 64 bits: 65535 by 65535 passes the side test, but as int it
        // would overflow; as qint64 it is about 4.3 billion and is refused.
        if (declared.width() > kMaxDeclaredSide || declared.height() > kMaxDeclaredSide
            || qint64(declared.width()) * declared.height() > kMaxDeclaredPixels) {
            *error = QStringLiteral("the image declares %1 by %2 pixels").arg(declared.width()).arg(declared.height());
            return {};
        }
        if (declared.width() > size.width() || declared.height() > size.height())
            reader.setScaledSize(declared.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        const QImage image = reader.read();
        if (image.isNull()) {
            *error = reader.errorString();
            return {};
        }
        return fittedImage(image, size);
    }
};

const ReaderRegistration registration(rank::kImage, std::make_unique<ImageReader>());

} // namespace

} // namespace helperprocess
