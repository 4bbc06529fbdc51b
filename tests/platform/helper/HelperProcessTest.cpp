#include "Fixtures.h"

#include "platform/helper/HelperClient.h"
#include "testsupport/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

using namespace platform::helper;

namespace {

const QString kTestHelper = QStringLiteral(PAPERLOFT_TEST_HELPER);

HelperReply sleepFor(HelperClient &client, quint32 milliseconds, const RequestOptions &options = {})
{
    WireWriter request;
    request.u8(quint8(RequestType::Sleep)).u32(milliseconds);
    return client.request(request, options);
}

QString smallImage()
{
    return testsupport::writeFile(QStringLiteral("small.png"), helperfixtures::image({64, 48}, "png"));
}

void waitForProcess(const HelperClient &client)
{
    while (client.processIds().isEmpty())
        std::this_thread::yield();
}

TEST(HelperProcess, overrunningTheTimeLimitFailsAndTheNextRequestWorks)
{
    HelperClient client(kTestHelper, 1);
    const HelperReply reply = sleepFor(client, 60000, {200, nullptr});
    EXPECT_TRUE(reply.error.contains(QLatin1String("time limit"))) << reply.error.toStdString();
    EXPECT_FALSE(client.preview(smallImage(), {32, 32}).image.isNull());
}

TEST(HelperProcess, aHelperKilledMidRequestFailsThatRequestOnly)
{
    HelperClient client(kTestHelper, 1);
    ASSERT_TRUE(sleepFor(client, 1).ok());
    const qint64 firstHelper = client.processIds().value(0);
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid_t(firstHelper), SIGKILL);
    });
    const HelperReply reply = sleepFor(client, 60000);
    killer.join();
    EXPECT_TRUE(reply.error.contains(QLatin1String("signal 9"))) << reply.error.toStdString();
    EXPECT_FALSE(client.preview(smallImage(), {32, 32}).image.isNull());
    EXPECT_NE(client.processIds().value(0), firstHelper);
}

TEST(HelperProcess, aCancelledRequestAnswersAnError)
{
    HelperClient client(kTestHelper, 1);
    std::atomic_bool cancel = false;
    std::thread canceller([&] {
        waitForProcess(client);
        cancel = true;
    });
    const HelperReply reply = sleepFor(client, 60000, {60000, &cancel});
    canceller.join();
    EXPECT_TRUE(reply.error.contains(QLatin1String("cancelled"))) << reply.error.toStdString();
    EXPECT_TRUE(sleepFor(client, 1).ok());
}

TEST(HelperProcess, aMissingHelperProgramIsAnError)
{
    HelperClient client(testsupport::homePath() + QStringLiteral("/no-such-helper"), 1);
    EXPECT_TRUE(client.preview(smallImage(), {32, 32}).error.contains(QLatin1String("missing")));
}

TEST(HelperProcess, unknownRequestsAreRefused)
{
    HelperClient client(kTestHelper, 1);
    WireWriter request;
    request.u8(77);
    EXPECT_FALSE(client.request(request).ok());
    EXPECT_TRUE(sleepFor(client, 1).ok());
}

TEST(HelperProcess, parallelRequestsShareThePool)
{
    HelperClient client(kTestHelper, 3);
    const QString path = smallImage();
    std::atomic_int made = 0;
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i) {
        callers.emplace_back([&] {
            for (int j = 0; j < 4; ++j)
                made += client.preview(path, {32, 32}).image.isNull() ? 0 : 1;
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(made.load(), 24);
    EXPECT_LE(client.processIds().size(), 3);
}

TEST(HelperProcess, aFileThatVanishesMidRequestGivesAPreviewOrAnError)
{
    HelperClient client(kTestHelper, 2);
    const QByteArray content = helperfixtures::image({2000, 1500}, "jpg");
    for (int round = 0; round < 10; ++round) {
        const QString path = testsupport::writeFile(QStringLiteral("vanishing.jpg"), content);
        std::thread remover([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
            QFile::remove(path);
        });
        const PreviewResult result = client.preview(path, {256, 256});
        remover.join();
        EXPECT_NE(result.image.isNull(), result.error.isEmpty());
    }
    EXPECT_FALSE(client.preview(smallImage(), {32, 32}).image.isNull());
}

TEST(HelperProcess, stopsItsHelpersWhenDestroyed)
{
    qint64 helper = 0;
    {
        HelperClient client(kTestHelper, 1);
        ASSERT_TRUE(sleepFor(client, 1).ok());
        helper = client.processIds().value(0);
    }
    EXPECT_NE(::kill(pid_t(helper), 0), 0);
}

} // namespace
