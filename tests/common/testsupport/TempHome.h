#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

namespace testsupport {

// Gives the running test its own HOME, XDG folders and TMPDIR, so that no
// test ever reads or writes the user's real files or settings.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString home() const;

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray savedTmp_;
};

// The current test's temporary HOME.
QString homePath();
// Writes `content` to `relativePath` under HOME (folders made as needed) and
// returns the absolute path.
QString writeFile(const QString &relativePath, const QByteArray &content);
// Makes a program of the test's HOME the desktop's handler of "mailto:"
// links, as a desktop with a mail program has one; returns its entry.
QString installMailHandler();

} // namespace testsupport
