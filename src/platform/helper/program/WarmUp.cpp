#include "WarmUp.h"

#include "TextPreview.h"

#include "platform/helper/ThumbnailEncoding.h"

#include <QList>
#include <QMimeDatabase>

#include <poppler-qt6.h>

#include <memory>

namespace helperprocess {

namespace {

// The size the application asks its previews in, so that the font of a text
// preview is loaded at the size it is drawn in.
const QSize kPreviewSize(512, 512);

// A one-page PDF with a line of text in a standard font, made here: the
// helper reads nothing from outside before its first request.
QByteArray onePagePdf()
{
    const QByteArray text = "BT /F1 12 Tf 72 700 Td (Aa) Tj ET";
    const QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QByteArray table = "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype index = 0; index < objects.size(); ++index) {
        table += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const QByteArray tableOffset = QByteArray::number(pdf.size());
    return pdf + table + "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + tableOffset + "\n%%EOF\n";
}

void warmUpMimeTypes()
{
    QMimeDatabase().mimeTypeForName(QStringLiteral("application/pdf"));
}

// Every printable ASCII character, so that the glyphs most text previews
// draw are rendered and cached here rather than in the first request.
QString printableAscii()
{
    QString text;
    for (char16_t character = u' '; character <= u'~'; ++character)
        text.append(QChar(character));
    return text;
}

// Also the thumbnail's encoder and the JPEG decoder, both loaded on first
// use.
void warmUpTextAndJpeg()
{
    const QByteArray thumbnail = platform::helper::encodeThumbnail(textPreview(printableAscii(), kPreviewSize));
    QImage::fromData(thumbnail);
}

void warmUpPdf()
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(onePagePdf());
    const std::unique_ptr<Poppler::Page> page = document ? document->page(0) : nullptr;
    if (page)
        page->renderToImage(36, 36);
}

} // namespace

void warmUpBeforeReady()
{
    warmUpMimeTypes();
    warmUpTextAndJpeg();
}

void warmUpWhileIdle(const std::function<bool()> &requestComing)
{
    if (!requestComing())
        warmUpPdf();
}

} // namespace helperprocess
