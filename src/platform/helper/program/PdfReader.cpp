/*
 * Draws the first page, reads the info dictionary and extracts the text of PDFs through poppler.
 * Each entry point loads the document with openUnlocked, which gives null for files that do not
 * load or are locked by a password, so these report kCannotOpen. previewAndMetadata shares one
 * load between drawing and metadata. Text is taken page by page, with the sink's limit checked
 * before each page.
 */
#include "DocumentReader.h"
#include "TextSink.h"
#include "XmlReading.h"

#include <poppler-qt6.h>

#include <cmath>

namespace helperprocess {

namespace {

// Caps the resolution. A page 2 points wide in a 1000 pixel box would ask for 72 × 500 = 36000
// dpi; capped, it is drawn about 67 pixels wide and left smaller than the box.
constexpr double kMaxRenderDpi = 2400.0;

std::unique_ptr<Poppler::Document> openUnlocked(const QString &path)
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    // A locked document is treated like one that fails to load.
    if (!document || document->isLocked())
        return {};
    return document;
}

const QString kCannotOpen = QStringLiteral("the PDF cannot be opened");

// The first page drawn to fit in `size`.
QImage firstPage(Poppler::Document &document, const QSize &size, QString *error)
{
    if (document.numPages() < 1) {
        *error = kCannotOpen;
        return {};
    }
    const std::unique_ptr<Poppler::Page> page = document.page(0);
    // A missing page gives an invalid size of -1 by -1, refused below.
    const QSizeF points = page ? page->pageSizeF() : QSizeF();
    // Written as a negation so that NaN sizes are refused too.
    if (!(points.width() > 0 && points.height() > 0)) {
        *error = QStringLiteral("the PDF's first page has no size");
        return {};
    }
    document.setRenderHint(Poppler::Document::Antialiasing);
    document.setRenderHint(Poppler::Document::TextAntialiasing);
    // Page sizes are in points, 1/72 inch, so 72 × scale dpi draws each point as `scale` pixels.
    // An A4 page of 595 by 842 in a 400 by 400 box gives a scale of about 0.475, about 34 dpi, and
    // a page near 283 by 400.
    const double scale = std::min(size.width() / points.width(), size.height() / points.height());
    const double dpi = std::min(72.0 * scale, kMaxRenderDpi);
    const QImage image = page->renderToImage(dpi, dpi);
    if (image.isNull()) {
        *error = QStringLiteral("the PDF's first page cannot be drawn");
        return {};
    }
    // Rounding in rendering can overshoot the box by a pixel, which fittedImage takes care of.
    return fittedImage(image, size);
}

DocumentMetadata infoOf(const Poppler::Document &document)
{
    // The Author entry is a single string, wrapped in a list for splitAuthors.
    return {splitAuthors({document.info(QStringLiteral("Author"))}), document.info(QStringLiteral("Title"))};
}

// PDF documents, drawn and read by poppler.
class PdfReader : public DocumentReader {
public:
    bool reads(const QString &, const QMimeType &type) const override
    {
        return type.inherits(QStringLiteral("application/pdf"));
    }

    QImage preview(const QString &path, const QSize &size, QString *error) const override
    {
        const std::unique_ptr<Poppler::Document> document = openUnlocked(path);
        if (!document) {
            *error = kCannotOpen;
            return {};
        }
        return firstPage(*document, size, error);
    }

    DocumentMetadata metadata(const QString &path) const override
    {
        const std::unique_ptr<Poppler::Document> document = openUnlocked(path);
        // A document that cannot be opened has empty metadata, and no error is reported.
        return document ? infoOf(*document) : DocumentMetadata();
    }

    // Parsing is most of the cost of a small PDF: it is done once for both.
    PreviewWithMetadata previewAndMetadata(const QString &path, const QSize &size, QString *error) const override
    {
        const std::unique_ptr<Poppler::Document> document = openUnlocked(path);
        if (!document) {
            *error = kCannotOpen;
            return {};
        }
        // When the page cannot be drawn, the metadata is still returned, along with a null image
        // and `error` set.
        QImage image = firstPage(*document, size, error);
        return {std::move(image), infoOf(*document)};
    }

    bool extractsText() const override { return true; }

    // Page by page, so that the limits are looked at between pages.
    bool extractText(const QString &path, TextSink &sink, QString *error) const override
    {
        const std::unique_ptr<Poppler::Document> document = openUnlocked(path);
        if (!document) {
            *error = kCannotOpen;
            return false;
        }
        // Pages are taken in order until the sink reports it is done.
        for (int number = 0; number < document->numPages() && !sink.done(); ++number) {
            const std::unique_ptr<Poppler::Page> page = document->page(number);
            // A page poppler cannot give is skipped without an error.
            if (!page)
                continue;
            // Typeset text is full of ligatures ("ﬁ"); the words are searched
            // for in plain letters.
            sink.append(page->text(QRectF()).normalized(QString::NormalizationForm_KC));
            // Without this, the last word of one page would run into the first word of the next.
            sink.breakWords();
        }
        // Stopping early because the sink is done still counts as success.
        return true;
    }
};

const ReaderRegistration registration(rank::kContainer, std::make_unique<PdfReader>());

} // namespace

} // namespace helperprocess
