/*
 * Builds small documents in memory for indexing tests: PDFs, HTML pages and DOCX packages. pdf
 * lays out numbered objects that pdfOfObjects joins with a cross-reference table, and docx packs
 * its XML parts through zip, which goes by way of a temporary file.
 */
#include "DocumentFixtures.h"

#include <QTemporaryFile>

#include "zipfixture/ZipFixture.h"

namespace documentfixtures {

namespace {

QByteArray pdfString(const QString &text)
{
    QByteArray escaped;
    for (const char c : text.toLatin1()) {
        // Parentheses and backslashes get a backslash so the literal stays balanced: a(b becomes
        // (a\(b).
        if (c == '(' || c == ')' || c == '\\')
            escaped.append('\\');
        escaped.append(c);
    }
    return '(' + escaped + ')';
}

QByteArray xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

QByteArray pdfOfObjects(const QList<QByteArray> &objects)
{
    QByteArray file = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Each offset is that of the object's header line; the first is 9, the length of the
        // header line, written in the table as 0000000009.
        offsets << file.size();
        file += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = file.size();
    // Entry 0 is the head of the free list, so the table and /Size count one more than the
    // objects.
    file += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        file += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // The trailer names object 1 as the root, so the catalog must come first.
    file += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return file;
}

QByteArray pdf(const QStringList &pageTexts)
{
    // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content
    // stream for every text.
    QList<QByteArray> objects;
    QByteArray kids;
    for (qsizetype i = 0; i < pageTexts.size(); ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>"
            << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageTexts.size()) + " >>"
            << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    for (qsizetype i = 0; i < pageTexts.size(); ++i) {
        const QByteArray stream = "BT /F1 12 Tf 72 720 Td " + pdfString(pageTexts[i]) + " Tj ET";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents "
                + QByteArray::number(5 + 2 * i) + " 0 R >>";
        // Length counts only the operator bytes, not the newlines around them.
        objects << "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
    }
    return pdfOfObjects(objects);
}

QByteArray html(const QString &title, const QString &body)
{
    // Extra words stand in a style block, a script and a comment, outside the visible title and
    // paragraph.
    return "<!DOCTYPE html><html><head><title>" + xmlEscaped(title)
        + "</title><style>.hidden { color: stylesheetword; }</style>"
          "<script>var scriptword = 1;</script></head><body><p>"
        + xmlEscaped(body) + "</p><!-- commentword --></body></html>";
}

QByteArray zip(const QList<QPair<QString, QByteArray>> &members)
{
    // The file is opened only to get a name, closed so writeZip can create it, then reopened to
    // read back; any failure gives an empty array, and the file is removed when it goes out of
    // scope.
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.close();
    if (!writeZip(file.fileName(), members) || !file.open())
        return {};
    return file.readAll();
}

QByteArray docx(const QStringList &paragraphs)
{
    QByteArray body;
    for (const QString &paragraph : paragraphs)
        body += "<w:p><w:r><w:t>" + xmlEscaped(paragraph) + "</w:t></w:r></w:p>";
    const QByteArray types
        = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
          "</Types>";
    const QByteArray document = "<?xml version=\"1.0\"?><w:document "
                                "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
        + body + "</w:body></w:document>";
    return zip({{QStringLiteral("[Content_Types].xml"), types}, {QStringLiteral("word/document.xml"), document}});
}

} // namespace documentfixtures
