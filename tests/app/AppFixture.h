#pragma once

#include "libraryfixture/LibraryFixture.h"
#include "libraryfixture/ServiceReset.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

// Every test starts with fresh settings, no theme, no library open and the
// bundle the build filled, and leaves them so.
class AppTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(APP_RESOURCE_DIR));
        resetShared();
    }
    void TearDown() override { resetShared(); }

    static void resetShared()
    {
        platform::dispatch::drainMainQueue();
        libraryfixture::resetServices();
        LibraryFixture::resetShared();
    }

    static platform::UserDefaults &defaults() { return platform::UserDefaults::standardUserDefaults(); }

    // Every file and folder under `folder` with its size and modification
    // time: what "nothing was touched" compares.
    static QMap<QString, QString> snapshot(const QString &folder)
    {
        QMap<QString, QString> files;
        if (!QFileInfo(folder).exists())
            return files;
        files.insert(folder, QFileInfo(folder).lastModified().toString(Qt::ISODateWithMs));
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            files.insert(info.filePath(),
                QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toString(Qt::ISODateWithMs)));
        }
        return files;
    }
};
