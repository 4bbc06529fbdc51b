#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

// Where a typed SafeBox password must never show: the command lines and
// environments of the machine's processes while it is in use, and the files
// the program leaves; and whether the SafeBox's image gives away what it
// holds.
namespace secretscan {

// The forms a typed password takes on its way to the image: as typed (UTF-8
// and UTF-16), as the request value and as the image's passphrase.
QList<QByteArray> formsOf(const QString &password);

// Reads every process's /proc/<pid>/cmdline and environ on a thread of its
// own, round after round, until it is stopped, noting each one that holds a
// secret. Processes come and go between rounds, so a test keeps it running
// over the whole time the password is in use.
class ProcessWatch {
public:
    explicit ProcessWatch(QList<QByteArray> secrets);
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch &) = delete;
    ProcessWatch &operator=(const ProcessWatch &) = delete;

    // Ends the watch; what was found ("<pid> <file>: <command>"), once each.
    QStringList stop();
    // Rounds made so far; a watch that made none saw nothing.
    int rounds() const { return rounds_; }

private:
    void run();
    void readRound();

    const QList<QByteArray> secrets_;
    std::atomic<bool> stopping_ {false};
    std::atomic<int> rounds_ {0};
    std::mutex foundLock_;
    QStringList found_;
    std::thread thread_;
};

// Every file below `folder` whose name or content holds one of `needles`,
// with what it held; folders that cannot be read are passed over.
QStringList filesHolding(const QString &folder, const QList<QByteArray> &needles);

} // namespace secretscan
