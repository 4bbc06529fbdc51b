/*
 * Tests the updater's feed handling: only an https setting with a host becomes a feed URL, a
 * background check without a feed emits checkFinished once with false, and versionFromFeed turns a
 * feed's body into one version number or none.
 */
#include "AppFixture.h"

#include "app/AppSettings.h"
#include "app/SUUpdater.h"

#include <QSignalSpy>

namespace {

class SUUpdaterTest : public AppTest { };

struct FeedCase {
    const char *name;
    const char *setting;
    bool accepted;
};

TEST_F(SUUpdaterTest, OnlyAnHttpsFeedTheUserSetIsAsked)
{
    const std::vector<FeedCase> cases {
        {"nothing set", "", false},
        {"plain http", "http://updates.example/version", false},
        {"a file", "file:///etc/passwd", false},
        {"no host", "https:///version", false},
        {"https", "https://updates.example/paperloft2/version", true},
    };
    for (const FeedCase &feed : cases) {
        SCOPED_TRACE(feed.name);
        AppSettings::setUpdateFeedURL(QString::fromLatin1(feed.setting));
        QString reason;
        // A refused setting yields an empty URL and fills the reason; an accepted one yields a URL
        // and leaves the reason empty.
        EXPECT_EQ(!SUUpdater::feedURL(&reason).isEmpty(), feed.accepted);
        EXPECT_EQ(reason.isEmpty(), feed.accepted);
    }
}

TEST_F(SUUpdaterTest, WithoutAFeedNothingIsAskedAndTheUserIsTold)
{
    QSignalSpy finished(&SUUpdater::sharedUpdater(), &SUUpdater::checkFinished);
    SUUpdater::sharedUpdater().checkForUpdatesInBackground();
    // The signal is checked without waiting, so it must be emitted before the call returns.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.first().at(0).toBool());
}

struct VersionCase {
    const char *name;
    QByteArray body;
    // std::nullopt means the body is refused.
    std::optional<QVersionNumber> expected;
};

TEST_F(SUUpdaterTest, TheFeedGivesOneVersionNumber)
{
    // Blank lines, spaces around the number and later lines are allowed, but any other text on the
    // number's line is refused.
    const std::vector<VersionCase> cases {
        {"a version", "2.1.0\n", QVersionNumber(2, 1, 0)},
        {"after blank lines", "\n\n  2.0.3  \nnotes", QVersionNumber(2, 0, 3)},
        {"words", "<html>new!</html>", std::nullopt},
        {"a version with junk", "2.1.0; rm -rf ~", std::nullopt},
        {"empty", "", std::nullopt},
        {"too long", QByteArray(SUUpdater::kFeedLimit + 1, '1'), std::nullopt},
    };
    for (const VersionCase &version : cases) {
        SCOPED_TRACE(version.name);
        EXPECT_EQ(SUUpdater::versionFromFeed(version.body), version.expected);
    }
}

} // namespace
