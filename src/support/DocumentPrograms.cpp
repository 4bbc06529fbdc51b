#include "support/DocumentPrograms.h"

#include <QProcess>
#include <QTimer>

#include <memory>
#include <utility>

namespace documentprograms {

namespace {

void outputToNowhere(QProcess &process)
{
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

// Told at most once: a process that crashed reports its error and its end.
class Answer {
public:
    explicit Answer(std::function<void(bool)> finished)
        : finished_(std::move(finished))
    {
    }
    void operator()(bool succeeded)
    {
        if (const std::function<void(bool)> finished = std::exchange(finished_, {}))
            finished(succeeded);
    }

private:
    std::function<void(bool)> finished_;
};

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
    auto answer = std::make_shared<Answer>(std::move(finished));
    QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus status) {
        (*answer)(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    // A program that cannot be started is reported from within start(): the
    // answer still comes from the event loop, after the caller has returned.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        QTimer::singleShot(0, process, [process, answer] {
            (*answer)(false);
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
