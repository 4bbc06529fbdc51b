#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

// The benchmarks' set of documents: text files, JPEGs and one-page PDFs in
// folders of 100, 2,000 files by default in the proportions 70/20/10.
namespace benchcorpus {

struct Size {
    int textFiles = 1400;
    int images = 400;
    int pdfs = 200;
    int total() const { return textFiles + images + pdfs; }
};

// The same proportions for `files` files.
inline Size scaled(int files)
{
    return {files - files / 5 - files / 10, files / 5, files / 10};
}

// A PDF of the objects, numbered from 1 in order, the first its catalog.
inline QByteArray pdfOfObjects(const QList<QByteArray> &objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int index = 0; index < objects.size(); ++index) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A valid PDF of one page showing its number.
inline QByteArray onePagePdf(int number)
{
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(number) + ") Tj ET";
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
        ">>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    return pdfOfObjects(objects);
}

// One document of the set: its file name (without folder) and its bytes.
struct Document {
    QString name;
    QByteArray content;
    QString extension() const { return name.section(QLatin1Char('.'), -1); }
};

// A flat-coloured 800 x 600 photo; the set has at most 360 colours, so each
// is encoded once.
inline QByteArray photo(int hue)
{
    static QHash<int, QByteArray> encoded;
    QByteArray &jpeg = encoded[hue % 360];
    if (jpeg.isEmpty()) {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(hue % 360, 200, 200));
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
    }
    return jpeg;
}

// The document at `index` of a set of `size`: text files first, then
// photos, then PDFs.
inline Document document(int index, const Size &size = {})
{
    if (index < size.textFiles)
        return {QStringLiteral("note%1.txt").arg(index),
            QByteArray("A note about the library.\n").repeated(40 + index % 50)};
    if (index < size.textFiles + size.images)
        return {QStringLiteral("photo%1.jpg").arg(index), photo(index)};
    return {QStringLiteral("paper%1.pdf").arg(index), onePagePdf(index)};
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Writes the set under `tree` in folders of 100 files; returns `tree`.
inline QString makeTree(const QString &tree, const Size &size = {})
{
    for (int index = 0; index < size.total(); ++index) {
        const Document made = document(index, size);
        writeFile(QStringLiteral("%1/folder%2/%3").arg(tree).arg(index / 100).arg(made.name), made.content);
    }
    return tree;
}

} // namespace benchcorpus
