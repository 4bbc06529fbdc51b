#pragma once

#include "platform/imagecapture/ICDevice.h"
#include "platform/imagecapture/SaneThread.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

// SANE reads the folder SANE_CONFIG_DIR names once per process, so all tests
// share one: made before the first test's own temporary folders, removed at
// exit. Each test writes its configuration into it afresh.
inline QTemporaryDir saneConfigFolder;

namespace sanetest {

inline bool testBackendInstalled()
{
    if (!QFile::exists(QStringLiteral("/etc/sane.d/test.conf")))
        return false;
    for (const QString &lib : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!QDir(QStringLiteral("/usr/lib/%1/sane").arg(lib))
                 .entryList({QStringLiteral("libsane-test.so*")})
                 .isEmpty())
            return true;
    return !QDir(QStringLiteral("/usr/lib/sane")).entryList({QStringLiteral("libsane-test.so*")}).isEmpty();
}

// Writes the private configuration and points SANE at it: dll.conf naming
// only "test", and the system's test.conf with `settings` (name -> value) in
// place of its own. False when a file could not be read or written.
inline bool configure(const QMap<QString, QString> &settings)
{
    if (!saneConfigFolder.isValid())
        return false;
    const QString folder = saneConfigFolder.path();
    QFile dll(folder + QStringLiteral("/dll.conf"));
    if (!dll.open(QIODevice::WriteOnly) || dll.write("test\n") != 5)
        return false;
    dll.close();
    QFile system(QStringLiteral("/etc/sane.d/test.conf"));
    if (!system.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(system.readAll());
    for (auto it = settings.begin(); it != settings.end(); ++it)
        text.replace(QRegularExpression(QStringLiteral("^%1 .*$").arg(it.key()), QRegularExpression::MultilineOption),
            it.key() + QLatin1Char(' ') + it.value());
    QFile test(folder + QStringLiteral("/test.conf"));
    const QByteArray bytes = text.toUtf8();
    if (!test.open(QIODevice::WriteOnly) || test.write(bytes) != bytes.size())
        return false;
    test.close();
    qputenv("SANE_CONFIG_DIR", folder.toUtf8());
    return true;
}

} // namespace sanetest

// SANE's test backend behind a configuration folder of the test's own: SANE
// starts afresh for every test, reading that folder, and stops after it.
class SaneTest : public testing::Test {
protected:
    static constexpr int kWait = 60000; // ms; only a broken backend comes near it

    void SetUp() override
    {
        if (!testBackendInstalled())
            GTEST_SKIP() << "SANE's test backend (libsane1, libsane-common) is not installed";
        platform::imagecapture::SaneThread::shared().shutdown(std::chrono::seconds(10));
        savedConfig_ = qgetenv("SANE_CONFIG_DIR");
        configure({});
    }
    void TearDown() override
    {
        platform::imagecapture::SaneThread::shared().shutdown(std::chrono::seconds(10));
        if (savedConfig_.isNull())
            qunsetenv("SANE_CONFIG_DIR");
        else
            qputenv("SANE_CONFIG_DIR", savedConfig_);
    }

    static bool testBackendInstalled() { return sanetest::testBackendInstalled(); }

    // Writes the private configuration with `settings` (name -> value).
    void configure(const QMap<QString, QString> &settings) { ASSERT_TRUE(sanetest::configure(settings)); }

    // Changes the configuration for the next start of SANE.
    void restartWith(const QMap<QString, QString> &settings)
    {
        platform::imagecapture::SaneThread::shared().shutdown(std::chrono::seconds(10));
        configure(settings);
    }

    // Runs the event loop until `done` holds; false when it never did.
    static bool waitUntil(const std::function<bool()> &done) { return QTest::qWaitFor(done, kWait); }

    static ICDeviceDescription testDevice(int number = 0)
    {
        return {QStringLiteral("test:%1").arg(number), QStringLiteral("Noname"), QStringLiteral("frontend-tester"),
            QStringLiteral("virtual device")};
    }

    static int optionIndex(const ICScannerDevice &device, const QString &name)
    {
        for (const ScannerOption &option : device.options())
            if (option.name == name)
                return option.index;
        return -1;
    }

    // Opens a session on `device` and sets `settings` in order, waiting for
    // each answer.
    static bool openWith(ICScannerDevice &device, const QList<std::pair<QString, QVariant>> &settings)
    {
        QSignalSpy opened(&device, &ICScannerDevice::didOpenSession);
        device.requestOpenSession();
        if (!opened.wait(kWait) || !opened.first().first().toString().isEmpty())
            return false;
        for (const auto &[name, value] : settings) {
            const int index = optionIndex(device, name);
            if (index < 0)
                return false;
            QSignalSpy changed(&device, &ICScannerDevice::optionsChanged);
            device.setOption(index, value);
            if (!changed.wait(kWait))
                return false;
        }
        return true;
    }

    QByteArray savedConfig_;
};
