#pragma once

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// A valid PDF of one page showing its number.
inline QByteArray onePagePdf(int number)
{
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(number) + ") Tj ET";
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
        ">>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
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

inline void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
}

// Writes the set under `tree` in folders of 100 files; returns `tree`.
inline QString makeTree(const QString &tree, const Size &size = {})
{
    QImage image(800, 600, QImage::Format_RGB32);
    for (int index = 0; index < size.total(); ++index) {
        const QString folder = QStringLiteral("%1/folder%2/").arg(tree).arg(index / 100);
        if (index < size.textFiles) {
            writeFile(folder + QStringLiteral("note%1.txt").arg(index),
                QByteArray("A note about the library.\n").repeated(40 + index % 50));
        } else if (index < size.textFiles + size.images) {
            image.fill(QColor::fromHsv(index % 360, 200, 200));
            QDir().mkpath(folder);
            image.save(folder + QStringLiteral("photo%1.jpg").arg(index), "JPEG");
        } else {
            writeFile(folder + QStringLiteral("paper%1.pdf").arg(index), onePagePdf(index));
        }
    }
    return tree;
}

} // namespace benchcorpus
