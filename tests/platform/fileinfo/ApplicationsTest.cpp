#include "platform/fileinfo/Applications.h"
#include "testsupport/TempHome.h"

#include <gtest/gtest.h>

using namespace platform::fileinfo;

namespace {

const QString kType = QStringLiteral("application/x-paperloft-sample");

QString desktopEntry(const QString &id, const QByteArray &extra = {})
{
    return testsupport::writeFile(QStringLiteral(".local/share/applications/") + id,
        "[Desktop Entry]\nType=Application\nName=" + id.toUtf8()
            + "\nExec=true %f\nMimeType=application/x-paperloft-sample;\n" + extra);
}

class Applications : public testing::Test {
protected:
    void SetUp() override
    {
        viewer = desktopEntry(QStringLiteral("viewer.desktop"));
        editor = desktopEntry(QStringLiteral("editor.desktop"));
        hidden = desktopEntry(QStringLiteral("hidden.desktop"), "Hidden=true\n");
        removed = desktopEntry(QStringLiteral("removed.desktop"));
    }
    QString viewer, editor, hidden, removed;
};

TEST_F(Applications, theDefaultComesFromMimeAppsAndIsNeverAmongTheOthers)
{
    testsupport::writeFile(QStringLiteral(".config/mimeapps.list"),
        "[Default Applications]\napplication/x-paperloft-sample=missing.desktop;viewer.desktop;\n"
        "[Removed Associations]\napplication/x-paperloft-sample=removed.desktop;\n");
    const ApplicationsForType found = applicationsForMimeType(kType);
    EXPECT_EQ(found.defaultApplication, viewer);
    EXPECT_EQ(found.otherApplications, QStringList {editor});
}

TEST_F(Applications, noDefaultMeansNoApplications)
{
    const ApplicationsForType found = applicationsForMimeType(kType);
    EXPECT_TRUE(found.defaultApplication.isEmpty());
    EXPECT_TRUE(found.otherApplications.isEmpty());
}

TEST_F(Applications, mailHandlerIsTheDefaultForMailtoLinks)
{
    const QString mail = testsupport::writeFile(QStringLiteral(".local/share/applications/mail.desktop"),
        "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %u\n"
        "MimeType=x-scheme-handler/mailto;\n");
    EXPECT_TRUE(defaultMailHandler().isEmpty());
    testsupport::writeFile(
        QStringLiteral(".config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n");
    EXPECT_EQ(defaultMailHandler(), mail);
}

} // namespace
