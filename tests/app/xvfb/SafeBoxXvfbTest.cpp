#include "LibraryWindowFixture.h"

#include "SecretScan.h"

#include "app/MainWindowSafeBox.h"
#include "browser/QWSectionItemView.h"
#include "browser/QWViewSizeManager.h"
#include "fixture/MountFixture.h"
#include "platform/diskimage/DiskImage.h"
#include "safebox/CopyFileToSafeBoxWindowController.h"
#include "safebox/SafeBoxSetupViewController.h"
#include "sidebar/QWNode.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SideBarModel.h"
#include "testsupport/TempHome.h"
#include "testsupport/XInput.h"

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kWaitMs = 60000;
const QString kPassword = QStringLiteral("Tr0ub4dor & 3 horses");
const QString kHint = QStringLiteral("the stable and the battery");
const QString kSecretTitle = QStringLiteral("Quarterly Figures Of Mallory");
const QByteArray kSecretText = "% the quarterly figures of mallory, in confidence\n";

void keepScreen(const QString &name)
{
    xinput::keepScreen(QStringLiteral(APP_GRAB_DIR), name);
}

// A one-page PDF with a line of text after its end that a search of the
// image's bytes can look for.
QString writePdf(const QString &title)
{
    const QString folder = testsupport::homePath() + QStringLiteral("/watched");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + title + QStringLiteral(".pdf");
    {
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Sans"), 48));
        painter.drawText(QRect(0, 0, writer.width(), writer.height() / 2), Qt::AlignCenter, title);
    }
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(kSecretText);
    return path;
}

bool key(const QString &keys)
{
    return xinput::xdotool({QStringLiteral("key"), keys});
}

bool clickButton(QAbstractButton *button)
{
    return button && xinput::click(button->mapToGlobal(button->rect().center()));
}

QPushButton *buttonTitled(QWidget *page, const QString &title)
{
    for (QPushButton *button : page->findChildren<QPushButton *>())
        if (button->text() == title)
            return button;
    return nullptr;
}

// The real main window under a window manager, driven by the real pointer
// and keyboard through the SafeBox: the set-up wizard, the login, documents
// dragged onto the SafeBox's row and the lock.
class SafeBoxUnderWindowManager : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the X display of scripts/xvfb-tests";
        if (const QString missing = diskimagefixture::missingMountSupport(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        LibraryWindowTest::SetUp();
        sweeper_ = std::make_unique<diskimagefixture::MountSweeper>();
        indexedDocument(writePdf(kSecretTitle));
        indexedDocument(writePdf(QStringLiteral("Plain Letter")));
        ASSERT_TRUE(context().save());
        QWViewSizeManager::viewSizeManager().setItemScale(50);
        openPlaced();
        sideBar().selectNode(sideBar().documentsNode());
        ASSERT_TRUE(xinput::settled(controller->window()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return itemsInView() == 2; }, 10000));
        // However a drag goes, it ends.
        QTimer::singleShot(kWaitMs, [] { QDrag::cancel(); });
    }
    void TearDown() override
    {
        LibraryWindowTest::TearDown();
        sweeper_.reset();
    }

    MainWindowSafeBox &safeBox() const { return *controller->safeBox(); }
    static QString image() { return QWLibraryFileManager::defaultManager().safeBoxFile(); }
    QPoint rowCentre(QWNode *node) const
    {
        QWSideBarOutlineView *view = controller->librarySideBar()->view();
        return view->viewport()->mapToGlobal(view->visualRect(sideBar().model()->indexForNode(node)).center());
    }
    SafeBoxSetupViewController *panelOn(QWidget *page) const
    {
        SafeBoxSetupViewController *panel = safeBox().safeBoxSetupVC();
        return panel && panel->isVisible() && panel->currentPage() == page ? panel : nullptr;
    }
    // Where to press on the document's picture to drag it, once its
    // thumbnail is drawn; a null point until then.
    QPoint documentPicture(const QString &title) const
    {
        const QList<QWSectionDataPtr> &sections = controller->documentSections().sections();
        for (qsizetype section = 0; section < sections.size(); ++section) {
            for (qsizetype index = 0; index < sections[section]->datas().size(); ++index) {
                auto *view = qobject_cast<QWSectionItemView *>(
                    controller->collectionView()->itemViewWithIndexSet({section, index}));
                if (view && view->itemData() && view->itemData()->data()->title() == title
                    && view->itemData()->bLoadedResource())
                    return view->mapToGlobal(view->actualImageRect().center().toPoint());
            }
        }
        return {};
    }
    CopyFileToSafeBoxWindowController *copySheet() const
    {
        auto *sheet = controller->window()->findChild<CopyFileToSafeBoxWindowController *>();
        return sheet && sheet->isVisible() ? sheet : nullptr;
    }

    void setUpThroughTheWizard()
    {
        ASSERT_TRUE(xinput::click(rowCentre(sideBar().safeBoxNode())));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return safeBox().safeBoxSetupVC() && safeBox().safeBoxSetupVC()->isVisible(); }, 10000));
        SafeBoxSetupViewController *panel = safeBox().safeBoxSetupVC();
        ASSERT_TRUE(panel->bSetupMode()) << "a library without a SafeBox offers to make one";
        keepScreen(QStringLiteral("safebox-xvfb-wizard"));
        ASSERT_TRUE(clickButton(buttonTitled(panel->vSetup1, QStringLiteral("Next"))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelOn(panel->vSetup2); }, 5000));
        ASSERT_TRUE(clickButton(buttonTitled(panel->vSetup2, QStringLiteral("Next"))));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return panelOn(panel->vSetupSetPassword) && panel->txtPassword->hasFocus(); }, 5000));
        ASSERT_TRUE(xinput::type(kPassword) && key(QStringLiteral("Tab")) && xinput::type(kPassword)
            && key(QStringLiteral("Tab")) && xinput::type(kHint));
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->btnSetPassword->isEnabled(); }, 5000))
            << panel->txtSetupRefusal->text().toStdString();
        keepScreen(QStringLiteral("safebox-xvfb-password"));
        ASSERT_TRUE(key(QStringLiteral("Return")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelOn(panel->vLogin); }, kWaitMs)) << "the SafeBox was never made";
    }
    void logIn()
    {
        SafeBoxSetupViewController *panel = safeBox().safeBoxSetupVC();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->txtLoginPassword->hasFocus(); }, 5000));
        ASSERT_TRUE(xinput::type(kPassword) && key(QStringLiteral("Return")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !safeBox().safeBoxAttactPath().isEmpty() && !safeBox().isListing(); }, kWaitMs))
            << "the login never opened the SafeBox";
    }
    void dragIntoTheSafeBox(const QString &title)
    {
        ASSERT_TRUE(xinput::click(rowCentre(sideBar().documentsNode())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return itemsInView() == 2 && !documentPicture(title).isNull(); }, 20000))
            << "the library's documents show with their thumbnails";
        ASSERT_TRUE(xinput::drag(documentPicture(title), rowCentre(sideBar().safeBoxNode()), 12));
        ASSERT_TRUE(QTest::qWaitFor([&] { return copySheet(); }, 10000)) << "the drop asks to copy or move";
        CopyFileToSafeBoxWindowController *sheet = copySheet();
        ASSERT_TRUE(xinput::settled(sheet));
        keepScreen(QStringLiteral("safebox-xvfb-copy-sheet"));
        ASSERT_TRUE(clickButton(sheet->btnCopy));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !copySheet() && sideBar().safeBoxNode()->rightNumber() == 1; }, kWaitMs))
            << "the copy never ended with the SafeBox's badge at one";
    }

    std::unique_ptr<diskimagefixture::MountSweeper> sweeper_;
};

TEST_F(SafeBoxUnderWindowManager, TheWizardTheLoginADragOntoTheNodeAndTheLockLeaveNothingMountedNorThePasswordAnywhere)
{
    secretscan::ProcessWatch watch(secretscan::formsOf(kPassword));
    setUpThroughTheWizard();
    logIn();
    const QString mountPoint = safeBox().safeBoxAttactPath();
    EXPECT_TRUE(controller->documentSections().sections().value(0) == nullptr
        || controller->documentSections().sections().first()->itemCount() == 0)
        << "a new SafeBox shows none of the library's documents";

    dragIntoTheSafeBox(kSecretTitle);
    EXPECT_TRUE(QFileInfo::exists(mountPoint + u'/' + kSecretTitle + QStringLiteral(".pdf")));
    ASSERT_TRUE(xinput::click(rowCentre(sideBar().safeBoxNode())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemsInView() == 1; }, 10000)) << "only the SafeBox's file shows";
    keepScreen(QStringLiteral("safebox-xvfb-list"));

    ASSERT_NE(safeBox().btnSafeBoxLock(), nullptr);
    ASSERT_TRUE(clickButton(safeBox().btnSafeBoxLock()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return safeBox().recordedDisk().isEmpty(); }, kWaitMs));
    EXPECT_TRUE(platform::diskimage::attachedMountPoints(image()).isEmpty()) << "the lock left the SafeBox mounted";
    EXPECT_FALSE(QFileInfo::exists(mountPoint)) << "nor its mount folder";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return panelOn(safeBox().safeBoxSetupVC() ? safeBox().safeBoxSetupVC()->vLogin : nullptr); }, 5000));
    keepScreen(QStringLiteral("safebox-xvfb-locked"));

    EXPECT_EQ(watch.stop(), QStringList()) << "processes that showed the password";
    EXPECT_GT(watch.rounds(), 1);
    EXPECT_EQ(secretscan::filesHolding(testsupport::homePath(), secretscan::formsOf(kPassword)), QStringList())
        << "files that hold the password";
    EXPECT_EQ(secretscan::filesHolding(
                  image(), {kSecretTitle.toUtf8(), QByteArrayLiteral("Quarterly"), kSecretText.trimmed()}),
        QStringList())
        << "the image gives its document away";
}

} // namespace
