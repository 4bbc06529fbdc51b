// Themed controls against plain widgets: 1,000 controls (image-state and
// stretchable buttons with titles, themed labels) and 1,000 QPushButton and
// QLabel of the same sizes and texts, each painted 200 times at ratios 1
// and 2 in the same run; then the resident memory each set adds, each set
// measured in a process of its own.
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"
#include "controls/QWCoustomStyleLabel.h"
#include "controls/QWHorizontalStretchButton.h"
#include "controls/QWImageButton.h"
#include "platform/foundation/Bundle.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kControls = 1000;
constexpr int kPaints = 200;
constexpr QSize kButtonSize(120, 22);
constexpr QSize kLabelSize(160, 24);
constexpr QSize kImageButtonSize(56, 23);

QString titleOf(int index)
{
    return QStringLiteral("Document %1").arg(index);
}

// The set of widgets to draw, kept by a parent that owns them.
struct WidgetSet {
    std::unique_ptr<QWidget> owner = std::make_unique<QWidget>();
    std::vector<QWidget *> widgets;
};

WidgetSet themedSet()
{
    WidgetSet set;
    QWThemeClass *buttonClass = QWThemeClass::themeClassWithName(QStringLiteral("ButtonGroupsItem"));
    QWThemeClass *labelClass = QWThemeClass::themeClassWithName(QStringLiteral("CenterTitleTextField"));
    const TextStyle labelStyle = *labelClass->textStyle(QStringLiteral("TextAttribute"));
    const QString sprite
        = platform::Bundle::mainBundle().pathForResource(QStringLiteral("QWViewModeButton"), QStringLiteral("png"));
    const QVariantMap setting {{QStringLiteral("Image"), sprite}, {QStringLiteral("1"), QRectF(0, 0, 56, 23)},
        {QStringLiteral("2"), QRectF(0, 25, 56, 23)}};
    for (int i = 0; i < kControls; ++i) {
        QWidget *widget = nullptr;
        switch (i % 3) {
        case 0: {
            auto *button = new QWImageButton(QRect(QPoint(), kImageButtonSize), setting, set.owner.get());
            button->setTitle(QStringLiteral("Stop"));
            widget = button;
            break;
        }
        case 1: {
            auto *button = new QWHorizontalStretchButton(QRect(QPoint(), kButtonSize), set.owner.get());
            button->setThemeClass(buttonClass);
            button->setTitle(titleOf(i));
            widget = button;
            break;
        }
        default: {
            auto *label = new QWCoustomStyleLabel(QRect(QPoint(), kLabelSize), set.owner.get());
            label->setTextStyle(labelStyle);
            label->setTitle(titleOf(i));
            widget = label;
            break;
        }
        }
        set.widgets.push_back(widget);
    }
    return set;
}

WidgetSet plainSet()
{
    WidgetSet set;
    for (int i = 0; i < kControls; ++i) {
        QWidget *widget = nullptr;
        switch (i % 3) {
        case 0:
            widget = new QPushButton(QStringLiteral("Stop"), set.owner.get());
            widget->resize(kImageButtonSize);
            break;
        case 1:
            widget = new QPushButton(titleOf(i), set.owner.get());
            widget->resize(kButtonSize);
            break;
        default:
            widget = new QLabel(titleOf(i), set.owner.get());
            widget->resize(kLabelSize);
            break;
        }
        set.widgets.push_back(widget);
    }
    return set;
}

// Paints every widget of the set `paints` times into images of its size.
// PAPERLOFT_BENCH_KIND (0 image buttons, 1 stretchable buttons, 2 labels)
// paints one kind only, to see where the time goes.
void paintAll(const WidgetSet &set, qreal ratio, int paints)
{
    static const int kind
        = qEnvironmentVariableIsSet("PAPERLOFT_BENCH_KIND") ? qEnvironmentVariableIntValue("PAPERLOFT_BENCH_KIND") : -1;
    QImage canvas(kLabelSize * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    for (int round = 0; round < paints; ++round)
        for (size_t i = 0; i < set.widgets.size(); ++i) {
            if (kind >= 0 && int(i % 3) != kind)
                continue;
            QWidget *widget = set.widgets[i];
            canvas.fill(Qt::transparent);
            widget->render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        }
}

// In a process of its own: the resident memory one set adds once painted.
int measureMemory(bool themed)
{
    const qint64 before = residentKilobytes();
    const WidgetSet set = themed ? themedSet() : plainSet();
    paintAll(set, 1, 1);
    paintAll(set, 2, 1);
    std::printf("%lld\n", static_cast<long long>(residentKilobytes() - before));
    return 0;
}

qint64 memoryOfSet(const char *program, const char *mode)
{
    QProcess child;
    child.start(QString::fromLocal8Bit(program), {QString::fromLatin1(mode)});
    child.waitForFinished(120000);
    return child.readAllStandardOutput().trimmed().toLongLong();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::Bundle::mainBundle().setResourcePath(QStringLiteral(THEME_RESOURCE_DIR));
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("light"));
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("memory-themed") || mode == QLatin1String("memory-plain"))
        return measureMemory(mode == QLatin1String("memory-themed"));

    const WidgetSet themed = themedSet();
    const WidgetSet plain = plainSet();
    // Warm both: fonts, glyph caches and the pixmaps made on first use.
    paintAll(themed, 1, 1);
    paintAll(themed, 2, 1);
    paintAll(plain, 1, 1);
    paintAll(plain, 2, 1);
    // PAPERLOFT_BENCH_PAINTS gives a shorter run while working on the code.
    const int paints = qEnvironmentVariableIsSet("PAPERLOFT_BENCH_PAINTS")
        ? qEnvironmentVariableIntValue("PAPERLOFT_BENCH_PAINTS")
        : kPaints;
    std::printf("%d controls, each painted %d times\n", kControls, paints);
    for (qreal ratio : {1.0, 2.0}) {
        const double themedMs = bestMillisecondsOf([&] { paintAll(themed, ratio, paints); }, 3);
        const double plainMs = bestMillisecondsOf([&] { paintAll(plain, ratio, paints); }, 3);
        std::printf("ratio %.0f: themed %.0f ms, plain %.0f ms, themed / plain %.2f (goal 1.20 or less)\n", ratio,
            themedMs, plainMs, themedMs / plainMs);
    }
    const qint64 themedKb = memoryOfSet(argv[0], "memory-themed");
    const qint64 plainKb = memoryOfSet(argv[0], "memory-plain");
    std::printf("resident memory added: themed %lld KiB, plain %lld KiB\n", static_cast<long long>(themedKb),
        static_cast<long long>(plainKb));
    return 0;
}
