#include "support/DocumentPrograms.h"

#include <QProcess>
#include <QTimer>

#include <utility>

namespace documentprograms {

namespace {

void outputToNowhere(QProcess &process)
{
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

} // namespace

bool startDetached(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    outputToNowhere(process);
    if (process.startDetached())
        return true;
    if (error)
        *error = QStringLiteral("%1 could not be started: %2").arg(program, process.errorString());
    return false;
}

void run(const QString &program, const QStringList &arguments, std::function<void(bool succeeded)> finished)
{
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    outputToNowhere(*process);
    // One of the two answers: a process that failed to start never
    // finishes, and one that started ends with finished() whatever else it
    // reports.
    QObject::connect(process, &QProcess::finished, process, [process, finished](int code, QProcess::ExitStatus status) {
        if (finished)
            finished(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    // A program that cannot be started is reported from within start(): the
    // answer still comes from the event loop, after the caller has returned.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finished](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        QTimer::singleShot(0, process, [process, finished] {
            if (finished)
                finished(false);
            process->deleteLater();
        });
    });
    process->start();
}

void openWithDesktop(const QUrl &url, std::function<void(bool opened)> finished)
{
    run(QStringLiteral("xdg-open"), {url.toString()}, std::move(finished));
}

} // namespace documentprograms
