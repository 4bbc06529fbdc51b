#pragma once

#include "browserdata/BrowserSettings.h"
#include "collectionfixture/TableCollection.h"
#include "common/BenchTiming.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <vector>

// What the browser benchmarks share: their application, frame-time
// percentiles and showing a scroll area.

struct ScrollTimes {
    double p50 = 0;
    double p95 = 0;
    double worst = 0;
    int frames = 0;
};

inline ScrollTimes percentiles(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    ScrollTimes result;
    result.frames = int(times.size());
    if (!times.empty()) {
        result.p50 = times[times.size() / 2];
        result.p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
        result.worst = times.back();
    }
    return result;
}

// An offscreen widget application (unless a platform is chosen) with the
// settings the shell registers, in a home of its own.
class BenchApplication {
public:
    BenchApplication(int &argc, char **argv)
        : home_(prepare())
        , app_(argc, argv)
    {
        BrowserSettings::registerDefaults();
    }
    QStringList arguments() const { return QCoreApplication::arguments(); }

private:
    static std::unique_ptr<QTemporaryDir> prepare()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        auto home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", QFile::encodeName(home->path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->path() + QStringLiteral("/.config")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home->path()));
        return home;
    }

    std::unique_ptr<QTemporaryDir> home_;
    QApplication app_;
};

// Shows a scroll area with a viewport of `viewport` and paints it once the
// platform has exposed its window (a window paints only then).
inline void showExposed(QAbstractScrollArea &area, QSize viewport)
{
    area.setFrameShape(QFrame::NoFrame);
    area.resize(viewport.width() + area.verticalScrollBar()->sizeHint().width(), viewport.height());
    area.show();
    for (int i = 0; i < 1000 && !(area.windowHandle() && area.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
    area.viewport()->repaint();
}

// One wheel notch down and a synchronous repaint, then what the event loop
// does between two frames (for the browser, thumbnails handed over
// meanwhile), timed.
inline double wheelFrame(QAbstractScrollArea &area)
{
    QWidget *viewport = area.viewport();
    const QPointF at(100, 100);
    return millisecondsOf([&] {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        viewport->repaint();
        QCoreApplication::processEvents();
    });
}
