// Typing in the tag pop-over over a library of 20,000 tags (2% in the
// Trash, diacritics, shared prefixes): per keystroke, from the key event to
// the inline completion shown and the list painted, against a QLineEdit
// with a plain QCompleter over a QStringListModel of the same names
// (case-insensitive, popup shown) in the same run; p50, p95 and max with
// the load average beside each, and the resident memory the pop-over's
// typing adds.
#include "common/BenchHome.h"
#include "common/BenchMemory.h"
#include "database/DataBaseEngine.h"
#include "inspector/TagEditorViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kTags = 20000;
constexpr int kRounds = 15;

// Stems users share prefixes on, some with diacritics.
const char *const kStems[] = {"photo", "phone", "paper", "project", "personal", "passport", "Photo", "Pêche", "école",
    "été", "Éclair", "tax", "travel", "receipt", "invoice", "insurance", "house", "health", "bank", "Bücher", "car",
    "contract", "work", "warranty"};

QStringList tagNames()
{
    QStringList names;
    names.reserve(kTags);
    const int stems = int(std::size(kStems));
    for (int i = 0; names.size() < kTags; ++i)
        names.append(QStringLiteral("%1 %2").arg(QString::fromUtf8(kStems[i % stems])).arg(i / stems));
    return names;
}

// A key or a short run of text typed as one step of the script.
struct Step {
    Qt::Key key;
    QString text;
};

// A letter with thousands of matches, narrowing, Backspace, then a
// diacritic typed plain.
const std::vector<Step> kScript {{Qt::Key_unknown, "p"}, {Qt::Key_unknown, "h"}, {Qt::Key_unknown, "o"},
    {Qt::Key_unknown, "t"}, {Qt::Key_Backspace, {}}, {Qt::Key_Backspace, {}}, {Qt::Key_Backspace, {}},
    {Qt::Key_Backspace, {}}, {Qt::Key_unknown, "e"}, {Qt::Key_unknown, "c"}, {Qt::Key_unknown, QStringLiteral("é")},
    {Qt::Key_Backspace, {}}, {Qt::Key_Backspace, {}}, {Qt::Key_Backspace, {}}};

void press(QWidget *target, const Step &step)
{
    if (step.key != Qt::Key_unknown) {
        QTest::keyClick(target, step.key);
        return;
    }
    // Sent as events of their own: the test keyboard knows only ASCII.
    const int key = step.text.at(0).toUpper().unicode();
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, step.text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, step.text);
    QApplication::sendEvent(target, &up);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

void report(const char *name, const std::vector<double> &samples)
{
    std::printf("%-24s n=%zu p50 %6.2f ms  p95 %6.2f ms  max %6.2f ms   load %s\n", name, samples.size(),
        percentile(samples, 0.5), percentile(samples, 0.95), *std::max_element(samples.begin(), samples.end()),
        qPrintable(loadAverage()));
}

// Each step of the script, timed from the key to the list painted.
std::vector<double> typeScript(QWidget *keys, const std::function<QWidget *()> &list)
{
    std::vector<double> samples;
    for (int round = 0; round < kRounds; ++round)
        for (const Step &step : kScript) {
            QElapsedTimer timer;
            timer.start();
            press(keys, step);
            if (QWidget *shown = list(); shown && shown->isVisible())
                shown->repaint();
            samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    return samples;
}

bool openLibrary(const QString &home)
{
    const QString library = home + QStringLiteral("/Paperloft 2 Library");
    QDir().mkpath(library);
    SupportSettings::setLibraryPath(library);
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error)) {
        std::fprintf(stderr, "cannot open the library: %s\n", qPrintable(error));
        return false;
    }
    const QStringList names = tagNames();
    for (int i = 0; i < names.size(); ++i) {
        const std::shared_ptr<DBTag> tag = DataBaseEngine::dataBaseEngine().createTagByContext(names.at(i));
        if (tag && i % 50 == 0)
            tag->setIsTrash(true);
    }
    DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::Bundle::mainBundle().setResourcePath(QStringLiteral(THEME_RESOURCE_DIR));
    platform::UserDefaults::resetStandardUserDefaults();
    if (!openLibrary(home.path()))
        return 1;
    std::printf("%d tags, 2%% in the Trash; %d rounds of a %zu-key script\n", kTags, kRounds, kScript.size());

    QWidget popover;
    auto *controller = new TagEditorViewController(false, &popover);
    controller->setParentPopover(&popover);
    popover.resize(TagEditorViewController::kContentSize);
    popover.show();
    QWidget *keys = controller->tagEditView()->textView();
    keys->setFocus();
    QApplication::processEvents();
    const qint64 before = residentKilobytes();
    const std::vector<double> ours = typeScript(keys, [controller] {
        return controller->autoCompletedVC() ? controller->autoCompletedVC()->tableView()->viewport() : nullptr;
    });
    const qint64 after = residentKilobytes();
    report("tag pop-over", ours);

    QStringList visible;
    for (const QString &name : tagNames())
        visible.append(name);
    QStringListModel model(visible);
    QLineEdit line;
    QCompleter completer(&model);
    completer.setCaseSensitivity(Qt::CaseInsensitive);
    line.setCompleter(&completer);
    line.resize(216, 22);
    line.show();
    line.setFocus();
    const std::vector<double> plain = typeScript(&line, [&completer] { return completer.popup()->viewport(); });
    report("QLineEdit + QCompleter", plain);

    std::printf("p95 ratio (pop-over / QCompleter): %.2f\n", percentile(ours, 0.95) / percentile(plain, 0.95));
    std::printf("resident growth of the typing (names read and listed): %.1f MB   load %s\n",
        double(after - before) / 1024.0, qPrintable(loadAverage()));
    popover.close();
    DataBaseEngine::closeSharedEngine();
    return 0;
}
