/*
 * Drives the real main window from a library fixture through the SafeBox with synthetic pointer
 * and keyboard input: the set-up wizard, a wrong and a right login, a drag onto the SafeBox row,
 * the lock, the resize sheet and the password change. Each test runs once per theme name given as
 * the parameter. SetUp indexes two PDFs, each carrying a known text line after its end, opens the
 * window and waits for both items to show. After each input, the helpers poll widget state with
 * QTest::qWaitFor. At chosen steps keepThemedScreen flushes painting, keeps a screenshot under the
 * theme's name and checks that windows stay on the screen and that texts are whole and stand out.
 */
#include "LibraryWindowFixture.h"

#include "SecretScan.h"

#include "browser/QWSectionItemView.h"
#include "browserdata/QWViewSizeManager.h"
#include "controls/MAAttachedWindow.h"
#include "controls/ThemePalette.h"
#include "fixture/MountFixture.h"
#include "platform/diskimage/DiskImage.h"
#include "safebox/CopyFileToSafeBoxWindowController.h"
#include "safebox/MainWindowSafeBox.h"
#include "safebox/SafeBoxSettingViewController.h"
#include "safebox/SafeBoxSetupViewController.h"
#include "safebox/SafeboxSetupWindowController.h"
#include "sidebar/QWNode.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SideBarModel.h"
#include "testsupport/TempHome.h"
#include "testsupport/XInput.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// The bound for the slow steps: making, mounting, copying, resizing and re-encrypting the SafeBox.
constexpr int kWaitMs = 60000;
// Typed into the wizard and the login fields; the first test then looks for it in every watched
// process and in every file under the home.
const QString kPassword = QStringLiteral("Tr0ub4dor & 3 horses");
const QString kHint = QStringLiteral("the stable and the battery");
const QString kSecretTitle = QStringLiteral("Quarterly Figures Of Mallory");
// writePdf appends this line after each PDF's end, and the first test checks that the disk image
// holds none of these bytes.
const QByteArray kSecretText = "% the quarterly figures of mallory, in confidence\n";

// How far what is drawn in `area` of the screen's picture stands out from
// its ground: the ground is the colour most of the area has, the text the
// pixel that differs from it most.
double contrastIn(const QImage &screen, const QRect &area)
{
    // The area is copied out of the whole-screen picture; parts outside the screen are not
    // counted.
    const QImage shot = screen.copy(area);
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++counts[shot.pixel(x, y)];
    // The ground is the most frequent colour. On a tie, the colour QHash visits first wins, and
    // that order is unspecified.
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(ground, most) = std::pair(it.key(), it.value());
    // Starting at 1 makes an area of a single colour report 1. Taking the maximum means
    // anti-aliased edge pixels, which are closer to the ground, do not lower the result: an area
    // mostly white with some black text pixels reports the white-on-black contrast.
    double strongest = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        strongest = std::max(strongest, themepalette::contrast(QColor(ground), QColor(it.key())));
    return strongest;
}

// The text a widget shows a person, and the part of it where that text is
// drawn (inside a button's or a field's frame); no text for the rest.
std::pair<QString, QRect> shownText(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return {label->text(), label->contentsRect()};
    // A 4-pixel inset on every side stands in for a button's or field's frame.
    const QRect inside = widget->rect().adjusted(4, 4, -4, -4);
    if (auto *button = qobject_cast<QPushButton *>(widget))
        return {button->text().remove(u'&'), inside};
    if (auto *field = qobject_cast<QLineEdit *>(widget))
        return {field->text().isEmpty() ? field->placeholderText() : field->displayText(), inside};
    // Any other widget gives empty text, which expectReadable skips.
    return {};
}

// Why the text of `widget` does not show whole, or nothing when it does.
QString cutOff(QWidget *widget, const QString &text)
{
    // Walks up the ancestors until the first window, requiring each one to contain the widget's
    // rectangle mapped into its coordinates. A widget that is itself a window is not checked this
    // way.
    for (QWidget *outer = widget->parentWidget(); outer && !widget->isWindow(); outer = outer->parentWidget()) {
        if (!outer->rect().contains(QRect(widget->mapTo(outer, QPoint()), widget->size())))
            return QStringLiteral("it reaches out of ") + QString::fromLatin1(outer->metaObject()->className());
        if (outer->isWindow())
            break;
    }
    const QFontMetrics metrics = widget->fontMetrics();
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        // A wrapping label needs the height heightForWidth gives at its current width. A
        // non-wrapping one needs its size hint in both directions.
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (needed > label->height() || (!label->wordWrap() && label->sizeHint().width() > label->width()))
            return QStringLiteral("it needs %1x%2 and has %3x%4")
                .arg(label->sizeHint().width())
                .arg(needed)
                .arg(label->width())
                .arg(label->height());
        return {};
    }
    const QRect inside = shownText(widget).second;
    // Line edits are spared the width check, because a field scrolls its text; only one line's
    // height is compared against the inset area.
    const bool wraps = qobject_cast<QLineEdit *>(widget);
    if (metrics.height() > inside.height() || (!wraps && metrics.horizontalAdvance(text) > inside.width()))
        return QStringLiteral("its text needs %1x%2 and has %3x%4")
            .arg(metrics.horizontalAdvance(text))
            .arg(metrics.height())
            .arg(inside.width())
            .arg(inside.height());
    return {};
}

// A field's text is read from its colours, selected and not, rather than
// from the screen: whether the text shows selected depends on when the field
// was last painted.
void expectFieldReadable(const QPalette &palette, double minimum, const std::string &what)
{
    // Text on Base gives the plain case, and HighlightedText on Highlight gives the selected case,
    // both against the same minimum.
    const double plain = themepalette::contrast(palette.color(QPalette::Text), palette.color(QPalette::Base));
    EXPECT_GE(plain, minimum) << what << " hardly stands out from its ground: " << plain;
    const double selected
        = themepalette::contrast(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight));
    EXPECT_GE(selected, minimum) << what << " hardly stands out when selected: " << selected;
}

// What a person sees of `shown` and the windows on the screen: every window
// wholly on the screen, and every text of `shown` whole and standing out
// from its ground (text that cannot be used yet only has to show).
void expectReadable(QWidget *shown, const QString &where)
{
    // Runs even when shown is null: every visible top-level window's frame must lie inside its
    // screen's geometry.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            EXPECT_TRUE(window->screen()->geometry().contains(window->frameGeometry()))
                << where.toStdString() << ": " << window->metaObject()->className() << " goes off the screen";
        }
    }
    if (!shown)
        return;
    // Window id 0 grabs the whole screen. RGB32 makes every pixel an opaque QRgb, so equal colours
    // count as one.
    const QImage screen
        = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QList<QWidget *> widgets = shown->findChildren<QWidget *>();
    // The shown widget itself is checked too, not only its children.
    widgets.prepend(shown);
    for (QWidget *widget : widgets) {
        const auto [text, area] = shownText(widget);
        if (text.isEmpty() || !widget->isVisible())
            continue;
        const std::string what = where.toStdString() + ": \"" + text.toStdString() + '"';
        const QString cut = cutOff(widget, text);
        EXPECT_TRUE(cut.isEmpty()) << what << " is cut off: " << cut.toStdString();
        // An enabled text needs a contrast of at least 4.5; a disabled one only has to show, at
        // 1.5.
        const double minimum = widget->isEnabled() ? 4.5 : 1.5;
        // Fields are judged from their palette, since the screen may show them selected or not.
        if (qobject_cast<QLineEdit *>(widget)) {
            expectFieldReadable(widget->palette(), minimum, what);
            continue;
        }
        // The text area is in widget coordinates, so it is mapped to global coordinates to index
        // the screen picture.
        const double standsOut = contrastIn(screen, QRect(widget->mapToGlobal(area.topLeft()), area.size()));
        EXPECT_GE(standsOut, minimum) << what << " hardly stands out from its ground: " << standsOut;
    }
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
    // If the file cannot be opened for appending, the PDF is returned without the line.
    if (file.open(QIODevice::Append))
        file.write(kSecretText);
    return path;
}

bool clickButton(QAbstractButton *button)
{
    // A null button is not clicked and gives false; the click lands at the button's centre in
    // global coordinates.
    return button && xinput::click(button->mapToGlobal(button->rect().center()));
}

QPushButton *buttonTitled(QWidget *page, const QString &title)
{
    // Compares the raw text, mnemonic ampersands included, and returns the first match in
    // findChildren order.
    for (QPushButton *button : page->findChildren<QPushButton *>())
        if (button->text() == title)
            return button;
    return nullptr;
}

// The real main window under a window manager, driven by the real pointer
// and keyboard through the SafeBox: the set-up wizard, the login, documents
// dragged onto the SafeBox's row and the lock.
class SafeBoxUnderWindowManager : public LibraryWindowTest, public testing::WithParamInterface<QString> {
protected:
    void SetUp() override
    {
        // Skipped off the xcb platform, since the real pointer and keyboard need an X display;
        // also skipped when the disk-image fixture reports missing mount support.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the X display of scripts/xvfb-tests";
        if (const QString missing = diskimagefixture::missingMountSupport(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        LibraryWindowTest::SetUp();
        // The theme is taken from the test parameter, and its palette is applied application-wide
        // before the window opens.
        QWThemeManager::themeManager().updateThemeByName(GetParam());
        QApplication::setPalette(themepalette::paletteOfCurrentTheme());
        sweeper_ = std::make_unique<diskimagefixture::MountSweeper>();
        indexedDocument(writePdf(kSecretTitle));
        indexedDocument(writePdf(QStringLiteral("Plain Letter")));
        // The library is saved with both documents before the window is placed.
        ASSERT_TRUE(context().save());
        QWViewSizeManager::viewSizeManager().setItemScale(50);
        openPlaced();
        sideBar().selectNode(sideBar().documentsNode());
        ASSERT_TRUE(xinput::settled(controller->window()));
        // Both documents must be in view before any test starts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return itemsInView() == 2; }, 10000));
    }
    void TearDown() override
    {
        // The base fixture tears down before the sweeper is destroyed.
        LibraryWindowTest::TearDown();
        sweeper_.reset();
        // The theme and palette go back to dark for whatever runs next.
        QWThemeManager::themeManager().updateThemeByName(QStringLiteral("dark"));
        QApplication::setPalette(themepalette::paletteOfCurrentTheme());
    }
    // The screen as it is, kept under the theme's name, and what a person
    // reads on it of `shown`.
    void keepThemedScreen(const QString &name, QWidget *shown = nullptr) const
    {
        // What has just changed is laid out, painted and on the X server
        // before the screen is read, however long the program waits for
        // its turn to run.
        QCoreApplication::sendPostedEvents();
        // Each visible window is repainted at once, and the sync pushes the drawing to the X
        // server before the screen is read.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible())
                window->repaint();
        QGuiApplication::sync();
        // Screenshots go to a build-time folder, in a subfolder named after the theme.
        xinput::keepScreen(QStringLiteral(SAFEBOX_GRAB_DIR "/") + GetParam(), name);
        expectReadable(shown, name);
    }

    MainWindowSafeBox &safeBox() const { return *controller->safeBox(); }
    static QString image() { return QWLibraryFileManager::defaultManager().safeBoxFile(); }
    QPoint rowCentre(QWNode *node) const
    {
        QWSideBarOutlineView *view = controller->librarySideBar()->view();
        // The centre of the node's sidebar row, in global coordinates for the pointer.
        return view->viewport()->mapToGlobal(view->visualRect(sideBar().model()->indexForNode(node)).center());
    }
    SafeBoxSetupViewController *panelOn(QWidget *page) const
    {
        SafeBoxSetupViewController *panel = safeBox().safeBoxSetupVC();
        // Null unless the setup panel is visible on exactly this page, which makes it usable
        // directly as a wait condition.
        return panel && panel->isVisible() && panel->currentPage() == page ? panel : nullptr;
    }
    // Where to press on the document's picture to drag it, once its
    // thumbnail is drawn; a null point until then.
    QPoint documentPicture(const QString &title) const
    {
        // Searches every item of every section for a view whose title matches and whose resource
        // has loaded, and returns the centre of its drawn image.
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
        // Null while the copy sheet is absent or hidden.
        return sheet && sheet->isVisible() ? sheet : nullptr;
    }

    void setUpThroughTheWizard()
    {
        // Clicking the SafeBox row of a library without a SafeBox brings up the setup panel.
        ASSERT_TRUE(xinput::click(rowCentre(sideBar().safeBoxNode())));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return safeBox().safeBoxSetupVC() && safeBox().safeBoxSetupVC()->isVisible(); }, 10000));
        SafeBoxSetupViewController *panel = safeBox().safeBoxSetupVC();
        ASSERT_TRUE(panel->bSetupMode()) << "a library without a SafeBox offers to make one";
        keepThemedScreen(QStringLiteral("xvfb-wizard"), panel);
        // The wizard goes from vSetup1 to vSetup2, then to the password page, and ends on the
        // login page once the SafeBox is made.
        ASSERT_TRUE(clickButton(buttonTitled(panel->vSetup1, QStringLiteral("Next"))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelOn(panel->vSetup2); }, 5000));
        ASSERT_TRUE(clickButton(buttonTitled(panel->vSetup2, QStringLiteral("Next"))));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return panelOn(panel->vSetupSetPassword) && panel->txtPassword->hasFocus(); }, 5000));
        // Types the password, Tab, the confirmation, Tab and the hint; each Tab moves focus to the
        // next field.
        ASSERT_TRUE(xinput::type(kPassword) && xinput::key(QStringLiteral("Tab")) && xinput::type(kPassword)
            && xinput::key(QStringLiteral("Tab")) && xinput::type(kHint));
        // If the button never enables, the panel's refusal text is printed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->btnSetPassword->isEnabled(); }, 5000))
            << panel->txtSetupRefusal->text().toStdString();
        keepThemedScreen(QStringLiteral("xvfb-password"), panel);
        ASSERT_TRUE(xinput::key(QStringLiteral("Return")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelOn(panel->vLogin); }, kWaitMs)) << "the SafeBox was never made";
    }
    void logIn()
    {
        SafeBoxSetupViewController *panel = safeBox().safeBoxSetupVC();
        // Typing goes to the focused widget, so the test waits for the login field to take focus
        // first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->txtLoginPassword->hasFocus(); }, 5000));
        ASSERT_TRUE(xinput::type(kPassword) && xinput::key(QStringLiteral("Return")));
        // The login counts as done once the SafeBox has a mount path and its listing has finished.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !safeBox().safeBoxAttactPath().isEmpty() && !safeBox().isListing(); }, kWaitMs))
            << "the login never opened the SafeBox";
    }
    void dragIntoTheSafeBox(const QString &title)
    {
        // The test goes back to the library's documents so the one to drag is in view.
        ASSERT_TRUE(xinput::click(rowCentre(sideBar().documentsNode())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return itemsInView() == 2 && !documentPicture(title).isNull(); }, 20000))
            << "the library's documents show with their thumbnails";
        // The grid may be laid out anew after the node changed, moving the
        // picture from where a press aimed at it would land.
        const QPoint picture = xinput::settledPoint([&] { return documentPicture(title); });
        ASSERT_FALSE(picture.isNull()) << "the document's picture stays in place";
        {
            // However the drag goes, it ends; timed from its start, however
            // long the wizard and the login took before it.
            QObject underWay;
            // The timer's context is underWay, so the cancel can only fire while the drag below is
            // under way; leaving the block destroys the context and drops the timer.
            QTimer::singleShot(kWaitMs, &underWay, [] { QDrag::cancel(); });
            ASSERT_TRUE(xinput::drag(picture, rowCentre(sideBar().safeBoxNode()), 12));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return copySheet(); }, 10000)) << "the drop asks to copy or move";
        CopyFileToSafeBoxWindowController *sheet = copySheet();
        ASSERT_TRUE(xinput::settled(sheet));
        keepThemedScreen(QStringLiteral("xvfb-copy-sheet"), sheet);
        // The test copies rather than moves, so the document stays in the library.
        ASSERT_TRUE(clickButton(sheet->btnCopy));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !copySheet() && sideBar().safeBoxNode()->rightNumber() == 1; }, kWaitMs))
            << "the copy never ended with the SafeBox's badge at one";
    }

    SafeBoxSettingViewController *openSettings() const
    {
        // Returns null if the button is missing, the pop-over never appears, or it does not
        // settle.
        if (!clickButton(safeBox().btnSafeBoxSetting())
            || !QTest::qWaitFor([&] { return safeBox().safeBoxSettingPopver(); }, 10000))
            return nullptr;
        MAAttachedWindow *popover = safeBox().safeBoxSettingPopver();
        return xinput::settled(popover) ? popover->findChild<SafeBoxSettingViewController *>() : nullptr;
    }
    SafeboxSetupWindowController *settingsSheet() const
    {
        auto *sheet = controller->window()->findChild<SafeboxSetupWindowController *>();
        return sheet && sheet->isVisible() ? sheet : nullptr;
    }
    // The handle is computed with the slider's own style and values, so the press lands on the
    // handle where it is drawn.
    static QRect sliderHandle(QSlider *slider)
    {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.subControls = QStyle::SC_SliderHandle;
        return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    }

    std::unique_ptr<diskimagefixture::MountSweeper> sweeper_;
};

TEST_P(SafeBoxUnderWindowManager, TheWizardTheLoginADragOntoTheNodeAndTheLockLeaveNothingMountedNorThePasswordAnywhere)
{
    // The watch starts before the wizard, so processes are observed from the first typed key.
    secretscan::ProcessWatch watch(secretscan::formsOf(kPassword));
    setUpThroughTheWizard();
    // A wrong password first: the hint shows, and the password typed next
    // replaces the wrong one.
    SafeBoxSetupViewController *panel = safeBox().safeBoxSetupVC();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->txtLoginPassword->hasFocus(); }, 5000));
    // The wrong password is followed by Return; the hint row must then appear.
    ASSERT_TRUE(xinput::type(QStringLiteral("not it")) && xinput::key(QStringLiteral("Return")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->vLoginHint->isVisible(); }, kWaitMs));
    EXPECT_EQ(panel->txtLoginHint->text(), QStringLiteral("Hint: ") + kHint);
    keepThemedScreen(QStringLiteral("xvfb-login-hint"), panel);
    logIn();
    const QString mountPoint = safeBox().safeBoxAttactPath();
    // A new SafeBox has either no sections or an empty first one.
    EXPECT_TRUE(controller->documentSections().sections().value(0) == nullptr
        || controller->documentSections().sections().first()->itemCount() == 0)
        << "a new SafeBox shows none of the library's documents";

    dragIntoTheSafeBox(kSecretTitle);
    // The copied file appears in the mount folder under the document's title.
    EXPECT_TRUE(QFileInfo::exists(mountPoint + u'/' + kSecretTitle + QStringLiteral(".pdf")));
    ASSERT_TRUE(xinput::click(rowCentre(sideBar().safeBoxNode())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemsInView() == 1; }, 10000)) << "only the SafeBox's file shows";
    keepThemedScreen(QStringLiteral("xvfb-list"));

    ASSERT_NE(safeBox().btnSafeBoxLock(), nullptr);
    ASSERT_TRUE(clickButton(safeBox().btnSafeBoxLock()));
    // The lock is done when no disk is recorded any more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return safeBox().recordedDisk().isEmpty(); }, kWaitMs));
    EXPECT_TRUE(platform::diskimage::attachedMountPoints(image()).isEmpty()) << "the lock left the SafeBox mounted";
    EXPECT_FALSE(QFileInfo::exists(mountPoint)) << "nor its mount folder";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return panelOn(safeBox().safeBoxSetupVC() ? safeBox().safeBoxSetupVC()->vLogin : nullptr); }, 5000));
    keepThemedScreen(QStringLiteral("xvfb-locked"), safeBox().safeBoxSetupVC());

    EXPECT_EQ(watch.stop(), QStringList()) << "processes that showed the password";
    // More than one round shows that the watch actually scanned while the test ran.
    EXPECT_GT(watch.rounds(), 1);
    EXPECT_EQ(secretscan::filesHolding(testsupport::homePath(), secretscan::formsOf(kPassword)), QStringList())
        << "files that hold the password";
    // The image is searched for the title, one word of it, and the appended line.
    EXPECT_EQ(secretscan::filesHolding(
                  image(), {kSecretTitle.toUtf8(), QByteArrayLiteral("Quarterly"), kSecretText.trimmed()}),
        QStringList())
        << "the image gives its document away";
}

// The settings pop-over, the resize sheet moved by the pointer and the
// password sheet typed in, as a user goes through them.
TEST_P(SafeBoxUnderWindowManager, TheSettingsResizeByThePointerAndChangeThePasswordByTheKeyboard)
{
    setUpThroughTheWizard();
    logIn();
    // The window against the screen's right edge, where the settings button
    // is nearly at the screen's edge too.
    QWidget *window = controller->window();
    const QRect screen = window->screen()->geometry();
    // Puts the frame's right edge on the screen's right edge. For a screen whose right is 1919 and
    // a frame 1000 wide, x is 920 and the frame's right is 920 + 1000 - 1 = 1919.
    window->move(screen.right() - window->frameGeometry().width() + 1, window->frameGeometry().top());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry().right() == screen.right(); }, 5000));
    SafeBoxSettingViewController *pane = openSettings();
    ASSERT_NE(pane, nullptr);
    keepThemedScreen(QStringLiteral("xvfb-settings"), safeBox().safeBoxSettingPopver());
    ASSERT_TRUE(clickButton(pane->btnResize));
    SafeboxSetupWindowController *resize = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (resize = settingsSheet()) && xinput::settled(resize); }, 10000));
    EXPECT_EQ(resize->currentSize->text(), QStringLiteral("100 MB"));
    EXPECT_FALSE(resize->btnResize->isEnabled()) << "the SafeBox has that size already";
    // The handle dragged a quarter of the groove to the right.
    const QRect handle = sliderHandle(resize->resizeSlider);
    const QPoint from = resize->resizeSlider->mapToGlobal(handle.center());
    // Drags the handle a quarter of the slider's width to the right.
    ASSERT_TRUE(xinput::drag(from, from + QPoint(resize->resizeSlider->width() / 4, 0), 12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return resize->btnResize->isEnabled(); }, 5000))
        << "the size is " << resize->currentSize->text().toStdString();
    keepThemedScreen(QStringLiteral("xvfb-resize"), resize);
    ASSERT_TRUE(clickButton(resize->btnResize));
    // A resize ends with the sheet gone and the SafeBox unmounted, so the test logs in again
    // afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settingsSheet() && safeBox().safeBoxAttactPath().isEmpty(); }, kWaitMs))
        << "the resize never ended";
    // 104857600 bytes is 100 × 1024 × 1024, the 100 MB the sheet showed before the drag.
    EXPECT_GT(platform::diskimage::capacityOf(image()).value_or(0), quint64(104857600));
    logIn();

    pane = openSettings();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(clickButton(pane->btnChangePassword));
    SafeboxSetupWindowController *password = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (password = settingsSheet()) && xinput::settled(password); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return password->txtChangeOldPassword->hasFocus(); }, 5000));
    const QString renewed = QStringLiteral("new staple 7");
    // Types the old password, the new one twice and a new hint, with Tab moving between the
    // fields.
    ASSERT_TRUE(xinput::type(kPassword) && xinput::key(QStringLiteral("Tab")) && xinput::type(renewed)
        && xinput::key(QStringLiteral("Tab")) && xinput::type(renewed) && xinput::key(QStringLiteral("Tab"))
        && xinput::type(QStringLiteral("the usual, renewed")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return password->btnChangePassword->isEnabled(); }, 5000));
    keepThemedScreen(QStringLiteral("xvfb-password-sheet"), password);
    ASSERT_TRUE(xinput::key(QStringLiteral("Return")));
    // Checked right after Return, while the change is still running.
    EXPECT_FALSE(password->btnChangePasswordCancel->isEnabled()) << "no Cancel while the password changes";
    keepThemedScreen(QStringLiteral("xvfb-password-changing"), password);
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (alert = password->findChild<QMessageBox *>()) && xinput::settled(alert); }, kWaitMs));
    EXPECT_FALSE(password->btnChangePasswordCancel->isEnabled());
    keepThemedScreen(QStringLiteral("xvfb-password-changed"), alert);
    // A short title the window manager shows whole; the sentence is the text.
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("SafeBox"));
    ASSERT_TRUE(xinput::key(QStringLiteral("Return")));
    // After the alert is dismissed, the SafeBox is unmounted and must be opened again with the new
    // password.
    ASSERT_TRUE(QTest::qWaitFor([&] { return safeBox().recordedDisk().isEmpty(); }, kWaitMs));
    // The login field waits for the new password.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return safeBox().safeBoxSetupVC() && safeBox().safeBoxSetupVC()->txtLoginPassword->hasFocus(); }, 5000))
        << "focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_TRUE(platform::diskimage::attachedMountPoints(image()).isEmpty());
    keepThemedScreen(QStringLiteral("xvfb-after-password"), safeBox().safeBoxSetupVC());
}

// Each test runs twice, once under the light theme and once under the dark.
INSTANTIATE_TEST_SUITE_P(
    BothThemes, SafeBoxUnderWindowManager, testing::Values(QStringLiteral("light"), QStringLiteral("dark")));

} // namespace
