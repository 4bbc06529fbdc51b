/*
 * Shared gtest fixture and calendar helper for the smart-folder tests. SetUp resets user defaults,
 * points the library path at a folder under the test's home, resets the file-format manager and
 * opens the database engine, then builds four nodes. TearDown drains the main dispatch queue and
 * pending Qt events, then resets the engine, core data actions, format manager and defaults in
 * that order. calendarAt builds the SmartCalendar that date rules are evaluated against.
 */
#pragma once

#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "import/QWFileFormatManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "search/SmartDateRange.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace smarttest {

// A library in the test's HOME with a small tree of collections:
// "Projects" (a collection) holds the folder "Alpha", which holds "Sub";
// "Loose" is a folder of its own.
class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UserDefaults::resetStandardUserDefaults();
        const QString library = testsupport::homePath() + QStringLiteral("/Paperloft 2 Library");
        QDir().mkpath(library);
        SupportSettings::setLibraryPath(library);
        QWFileFormatManager::resetForTesting();
        QString error;
        // A fatal assertion here ends SetUp with the error text, so the nodes below are only built
        // once the database has opened.
        ASSERT_TRUE(engine().initDataBase(&error)) << error.toStdString();
        projects = makeNode(QStringLiteral("Projects"), DBNode::Collection, nullptr);
        alpha = makeNode(QStringLiteral("Alpha"), DBNode::Folder, projects.get());
        sub = makeNode(QStringLiteral("Sub"), DBNode::Folder, alpha.get());
        loose = makeNode(QStringLiteral("Loose"), DBNode::Folder, nullptr);
    }

    void TearDown() override
    {
        // Queued main-queue work and pending events are flushed before the engine is reset, so
        // none of them runs against a reset engine.
        platform::dispatch::drainMainQueue();
        QCoreApplication::processEvents();
        DataBaseEngine::resetForTesting();
        QWCoreDataAction::cleanUp();
        QWFileFormatManager::resetForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
    }

    DataBaseEngine &engine() { return DataBaseEngine::dataBaseEngine(); }

    std::shared_ptr<DBNode> makeNode(const QString &title, int type, DBNode *parent)
    {
        auto node = engine().createDBNode();
        node->setTitle(title);
        node->setType(type);
        // A null parent is skipped, which leaves "Projects" and "Loose" at the top level.
        if (parent)
            node->setParent(parent);
        return node;
    }

    std::shared_ptr<DBNode> projects;
    std::shared_ptr<DBNode> alpha;
    std::shared_ptr<DBNode> sub;
    std::shared_ptr<DBNode> loose;
};

// A fixed moment in a named zone, with the week starting on Monday.
inline SmartCalendar calendarAt(const char *zone, const QDate &day, const QTime &time)
{
    const QTimeZone timeZone(zone);
    // The local wall time becomes the UTC "now", while the zone and the Monday week start stay
    // with the calendar so that day and week bounds are worked out locally.
    return {QDateTime(day, time, timeZone).toUTC(), timeZone, Qt::Monday};
}

} // namespace smarttest
