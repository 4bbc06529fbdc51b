#pragma once

#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace testsupport {

// A PATH holding only a stand-in for the desktop's opener (or for another
// program the test names), for as long as it lives: the stand-in writes its
// process id and first argument to a file and ends with the given status.
// With no status, the PATH holds no such program.
class FakeOpener {
public:
    // What the stand-in prints before it ends.
    enum class Output {
        Nothing,
        // Its arguments, on standard error, as a program that fails says
        // which file it could not open.
        ArgumentsOnStandardError,
    };

    explicit FakeOpener(std::optional<int> exitCode, const QString &program = QStringLiteral("xdg-open"),
        Output output = Output::Nothing)
        : folder_(homePath() + QStringLiteral("/fake-opener-bin"))
        , record_(homePath() + QStringLiteral("/fake-opener-ran"))
    {
        QDir().mkpath(folder_);
        QFile::remove(record_);
        const QString script = folder_ + QLatin1Char('/') + program;
        QFile::remove(script);
        if (exitCode) {
            QFile file(script);
            if (file.open(QIODevice::WriteOnly)) {
                const QString says = output == Output::ArgumentsOnStandardError
                    ? QStringLiteral("printf '%s\\n' \"$*\" >&2\n")
                    : QString();
                file.write((QStringLiteral("#!/bin/sh\n") + says
                    + QStringLiteral("printf '%s\\n%s\\n' \"$$\" \"$1\" > '%1.part'\n"
                                     "/bin/mv '%1.part' '%1'\nexit %2\n")
                          .arg(record_)
                          .arg(*exitCode))
                               .toUtf8());
                file.close();
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        }
        path_ = std::make_unique<ScopedEnvironment>("PATH", folder_);
    }

    // Whether the stand-in has run (and said what it says), and then its
    // process id and argument.
    bool ran() const { return QFileInfo::exists(record_); }
    QString recordPath() const { return record_; }
    QStringList record() const
    {
        QFile file(record_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Whether the stand-in's process is gone, reaped by its parent.
    bool reaped() const
    {
        const QStringList lines = record();
        return !lines.isEmpty() && !QFileInfo::exists(QStringLiteral("/proc/") + lines.first());
    }

private:
    QString folder_;
    QString record_;
    std::unique_ptr<ScopedEnvironment> path_;
};

} // namespace testsupport
