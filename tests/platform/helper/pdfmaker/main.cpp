// Writes a PDF with QPdfWriter for the helper's tests, which run without a
// GUI application and so cannot draw text themselves:
//   helper-test-pdfmaker OUTPUT PAGE-TEXT...
// One page per text argument, the text drawn near the top.

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3)
        return 2;
    QPdfWriter writer(arguments.at(1));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    for (qsizetype page = 2; page < arguments.size(); ++page) {
        if (page > 2)
            writer.newPage();
        painter.drawText(QRect(40, 40, 515, 700), Qt::TextWordWrap, arguments.at(page));
    }
    return painter.end() ? 0 : 1;
}
