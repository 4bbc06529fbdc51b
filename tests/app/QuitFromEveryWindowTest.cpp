#include "AppFixture.h"
#include "CountGate.h"

#include "app/AppDefaults.h"
#include "app/AppDelegate.h"
#include "app/AppDialogsHost.h"
#include "app/AppSettings.h"
#include "app/MainWindowController.h"
#include "app/QuitWaitWindow.h"
#include "app/WindowCommandHooks.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "dialogs/DialogsSettings.h"
#include "dialogs/NotFoundDataBaseWindowController.h"
#include "dialogs/PreferencesWindowController.h"
#include "import/ImportRequest.h"
#include "import/ImportState.h"
#include "import/QWFileImportQueue.h"
#include "import/QWLibraryFileManager.h"
#include "platform/foundation/LineJournal.h"
#include "scanner/QWScannerWindowController.h"
#include "scanner/ScannerSettings.h"
#include "support/FlagConfig.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <climits>
#include <map>
#include <memory>
#include <optional>

namespace {

using Pane = PreferencesWindowController::Pane;
using QuitFrom = AppDelegate::QuitFrom;

class QuitFromEveryWindowTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        makeDelegate();
    }
    void TearDown() override
    {
        delegate.reset();
        ImportState::resetForTesting();
        AppTest::TearDown();
    }
    // Runs `act` on the modal window up as the event loop turns, until it
    // answers true, for as long as the timer returned lives.
    [[nodiscard]] static std::unique_ptr<QTimer> whileModal(const std::function<bool(QWidget *modal)> &act)
    {
        auto poll = std::make_unique<QTimer>();
        QObject::connect(poll.get(), &QTimer::timeout, [timer = poll.get(), act] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible() && act(modal))
                timer->stop();
        });
        poll->start(10);
        return poll;
    }
    // A delegate of a later run, whose exit ends every loop, a modal
    // window's too, as the program's does.
    void makeDelegate()
    {
        AppDefaults::registerApplicationDefaults();
        DialogsSettings::setIsShowWelcomWindow(false);
        delegate = std::make_unique<AppDelegate>();
        delegate->setAlertPresenter([](const QString &) {});
        exitStatuses.clear();
        delegate->setExitHandler([this](int status) {
            exitStatuses.append(status);
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
    }
    // A fresh program over the library, after the quit of the one before.
    void startAgain()
    {
        delegate.reset();
        resetShared();
        makeDelegate();
        ASSERT_TRUE(delegate->initApp());
    }
    static void typeQuitKey(QWidget *window)
    {
        QWidget *focused = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(focused, Qt::Key_Q, Qt::ControlModifier);
    }
    static QPushButton *buttonLabelled(QWidget *window, const QString &label)
    {
        for (QPushButton *button : window->findChildren<QPushButton *>())
            if (button->text() == label)
                return button;
        return nullptr;
    }

    // The counts the quit's wait window has shown, each change once, and
    // what it last said it waits for.
    struct WaitSeen {
        std::vector<std::pair<int, int>> counts;
        QString waitingFor;
    };
    void lookAtTheWait(WaitSeen &seen) const
    {
        QuitWaitWindow *wait = delegate->quitWait().shownWindow();
        if (!wait || !wait->isVisible())
            return;
        seen.waitingFor = wait->waitingFor();
        const std::pair<int, int> count {wait->progressBar()->value(), wait->progressBar()->maximum()};
        if (count.second > 0 && (seen.counts.empty() || seen.counts.back() != count))
            seen.counts.push_back(count);
    }
    // The documents of the library as its records tell them.
    static std::vector<std::shared_ptr<DBFileInfo>> documentsInLibrary()
    {
        std::vector<std::shared_ptr<DBFileInfo>> documents;
        for (const auto &record : DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo")))
            if (auto document = recordCast<DBFileInfo>(record))
                documents.push_back(std::move(document));
        return documents;
    }
    // Every record has its file, and every copy in the library's documents
    // folder has its record or a line of the import journal, which the next
    // start reads.
    static void expectLibraryWhole()
    {
        QSet<QString> recorded;
        for (const auto &document : documentsInLibrary()) {
            const QString file = DBHelper::CombinFileAbsolutePath(document.get());
            EXPECT_TRUE(QFileInfo::exists(file)) << "no file for " << document->title().toStdString();
            recorded.insert(QFileInfo(file).canonicalFilePath());
        }
        QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
        const QStringList journaled
            = platform::LineJournal::read(DBHelper::libraryFolder() + QStringLiteral("/.import-journal"));
        QDirIterator copies(library.documentsFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (copies.hasNext()) {
            const QString copy = QFileInfo(copies.next()).canonicalFilePath();
            EXPECT_TRUE(recorded.contains(copy) || journaled.contains(library.removeAbsolutePath(copy)))
                << "a copy with neither record nor journal line: " << copy.toStdString();
        }
    }

    std::unique_ptr<AppDelegate> delegate;
    QList<int> exitStatuses;
};

struct LibraryQuestionQuitCase {
    const char *name;
    // Ctrl+Q typed in the folder chooser rather than the window itself.
    bool inTheChooser;
};

// Ctrl+Q typed on Library Not Found or in its Choose Library chooser, before
// the main window and its menus exist, ends the program; the library is not
// made again at the place it was moved from, and no window stays.
TEST_F(QuitFromEveryWindowTest, CtrlQOnLibraryNotFoundEndsTheRunAndMakesNoLibrary)
{
    const std::vector<LibraryQuestionQuitCase> cases {{"the window", false}, {"its chooser", true}};
    for (const LibraryQuestionQuitCase &quit : cases) {
        SCOPED_TRACE(quit.name);
        AppSettings::setProgramIsFirstRun(false);
        const QString movedFrom = testsupport::homePath() + QStringLiteral("/Moved Away");
        SupportSettings::setLibraryPath(movedFrom);
        delegate->setLibraryChooser([](bool) {
            NotFoundDataBaseWindowController window(AppDialogsHost::shared());
            window.exec();
        });
        bool typed = false;
        bool chosen = false;
        const auto poll = whileModal([&](QWidget *modal) {
            if (quit.inTheChooser && qobject_cast<NotFoundDataBaseWindowController *>(modal)) {
                // Its chooser runs a loop of its own: opened from the next turn.
                if (!std::exchange(chosen, true))
                    QMetaObject::invokeMethod(buttonLabelled(modal, QStringLiteral("Choose Library...")),
                        &QPushButton::click, Qt::QueuedConnection);
                return false;
            }
            typed = true;
            EXPECT_EQ(qobject_cast<QFileDialog *>(modal) != nullptr, quit.inTheChooser);
            typeQuitKey(modal);
            return true;
        });
        EXPECT_FALSE(delegate->initApp());
        EXPECT_TRUE(typed);
        EXPECT_EQ(exitStatuses, QList<int> {0});
        EXPECT_FALSE(QFileInfo::exists(movedFrom)) << "no new library at the old place";
        EXPECT_EQ(delegate->mainWindowController(), nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        delegate.reset();
        makeDelegate();
    }
}

struct PreferencesQuitCase {
    const char *name;
    // The names typed in the Flags pane, by label.
    std::map<int, QString> typed;
    QuitFrom from;
    bool quits;
    // The labels' names once the quit has asked.
    std::map<int, QString> stored;
};

// A quit with the Preferences open closes them as their own close does:
// the names typed are kept, a name another label has is refused and the
// window and the program stay; a log-out, which cannot be asked, keeps the
// names that are valid and ends.
TEST_F(QuitFromEveryWindowTest, AQuitWithThePreferencesOpenKeepsTheNamesTyped)
{
    ASSERT_TRUE(delegate->initApp());
    const QString taken = FlagNameForFlag(3);
    const QString before = FlagNameForFlag(2);
    const std::vector<PreferencesQuitCase> cases {
        {"Ctrl+Q after typing a name", {{1, QStringLiteral("Taxes")}}, QuitFrom::User, true,
            {{1, QStringLiteral("Taxes")}}},
        {"Ctrl+Q after typing another label's name", {{6, QStringLiteral("Receipts")}, {2, taken}}, QuitFrom::User,
            false, {{6, FlagNameForFlag(6)}, {2, before}}},
        {"a log-out after typing another label's name", {{7, QStringLiteral("Letters")}, {2, taken}}, QuitFrom::Session,
            true, {{7, QStringLiteral("Letters")}, {2, before}}},
    };
    for (const PreferencesQuitCase &quit : cases) {
        SCOPED_TRACE(quit.name);
        startAgain();
        QSignalSpy terminating(delegate.get(), &AppDelegate::terminating);
        std::optional<bool> stayed;
        std::map<int, QString> storedAtQuit;
        const auto poll = whileModal([&](QWidget *modal) {
            auto *preferences = qobject_cast<PreferencesWindowController *>(modal);
            if (!preferences)
                return false;
            preferences->switchToPane(Pane::Flags);
            for (const auto &[label, name] : quit.typed) {
                preferences->flagField(label)->selectAll();
                QTest::keyClicks(preferences->flagField(label), name);
            }
            if (quit.from == QuitFrom::User)
                typeQuitKey(preferences);
            else
                delegate->requestTerminate(QuitFrom::Session);
            stayed = preferences->isVisible() && terminating.isEmpty();
            for (const auto &[label, name] : quit.stored)
                storedAtQuit[label] = FlagNameForFlag(label);
            // What the quit left open closes as the user would.
            preferences->close();
            return true;
        });
        WindowCommandHooks::hooks().preferences();
        ASSERT_TRUE(stayed.has_value());
        EXPECT_EQ(*stayed, !quit.quits);
        EXPECT_EQ(terminating.count(), quit.quits ? 1 : 0);
        EXPECT_EQ(exitStatuses, quit.quits ? QList<int> {0} : QList<int> {});
        EXPECT_EQ(storedAtQuit, quit.stored);
    }
}

struct ScannerCloseQuitCase {
    const char *name;
    QMessageBox::StandardButton answer;
    bool quits;
};

// Closing a scanner window with unsaved pages asks; Ctrl+Q typed while it
// asks asks nothing more: its answer is the quit's too.
TEST_F(QuitFromEveryWindowTest, ClosingAScannerWindowThenQuittingAsksOnce)
{
    const std::vector<ScannerCloseQuitCase> cases {
        {"cancel", QMessageBox::Cancel, false},
        {"discard", QMessageBox::Discard, true},
        {"save", QMessageBox::Save, true},
    };
    for (const ScannerCloseQuitCase &quit : cases) {
        SCOPED_TRACE(quit.name);
        startAgain();
        QPointer<QWScannerWindowController> scanner = new QWScannerWindowController;
        scanner->window()->show();
        QImage page(60, 80, QImage::Format_RGB32);
        page.fill(Qt::blue);
        scanner->addDroppedImages({page});
        const auto questions = [&scanner] {
            QList<QMessageBox *> shown;
            if (scanner)
                for (QMessageBox *box : scanner->window()->findChildren<QMessageBox *>())
                    if (box->isVisible())
                        shown.append(box);
            return shown;
        };
        QSignalSpy terminating(delegate.get(), &AppDelegate::terminating);
        scanner->window()->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return questions().size() == 1; }, 10000));
        typeQuitKey(questions().first());
        QCoreApplication::processEvents();
        ASSERT_EQ(questions().size(), 1) << "the quit asked again";
        questions().first()->button(quit.answer)->click();
        if (quit.quits) {
            EXPECT_TRUE(terminating.count() == 1 || terminating.wait(60000));
            EXPECT_EQ(exitStatuses, QList<int> {0});
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(terminating.isEmpty());
            EXPECT_TRUE(scanner && scanner->window()->isVisible());
        }
        EXPECT_TRUE(questions().isEmpty());
        delete scanner.data();
    }
}

// A quit during a change of thousands of documents waits for it, its window
// telling how far the change has come, and ends with the change whole.
TEST_F(QuitFromEveryWindowTest, AQuitDuringALongChangeShowsItsProgressAndEndsWithTheChangeWhole)
{
    ASSERT_TRUE(delegate->initApp());
    constexpr int kDocuments = 2000;
    std::vector<std::shared_ptr<DBFileInfo>> documents;
    const auto context = DataBaseEngine::dataBaseEngine().context();
    for (int index = 0; index < kDocuments; ++index) {
        auto document = recordCast<DBFileInfo>(context->insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        document->setTitle(QStringLiteral("d%1").arg(index));
        document->setPath(QStringLiteral("/Documents/d%1.pdf").arg(index));
        documents.push_back(std::move(document));
    }
    ASSERT_TRUE(context->save());
    const auto tagged = [&documents] {
        return std::count_if(documents.begin(), documents.end(), [](const auto &document) {
            QStringList names;
            for (const DBTag *tag : document->tags())
                names.append(tag->name());
            return names == QStringList {QStringLiteral("purple")};
        });
    };
    MainWindowController &window = *delegate->mainWindowController();
    window.documentEdits().setStepBudget(std::chrono::nanoseconds(0));
    std::optional<DocumentEditResult> result;
    window.documentEdits().applyInSteps(DocumentEdits::SteppedDocuments(documents.begin(), documents.end()),
        documentchange::TagDifference {{}, {QStringLiteral("purple")}},
        [&result](const DocumentEditResult &ended) { result = ended; });
    ASSERT_TRUE(window.isChangingLibrary());
    ASSERT_LT(tagged(), kDocuments);
    // Every wait shows its window, however short.
    delegate->quitWait().setUnseen(std::chrono::milliseconds(0));
    delegate->requestTerminate();
    std::vector<std::pair<int, int>> shown;
    QString waitingFor;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (QuitWaitWindow *wait = delegate->quitWait().shownWindow(); wait && wait->isVisible()) {
                shown.emplace_back(wait->progressBar()->value(), wait->progressBar()->maximum());
                waitingFor = wait->waitingFor();
            }
            return delegate->hasTerminated();
        },
        120000));
    EXPECT_EQ(exitStatuses, QList<int> {0});
    ASSERT_FALSE(shown.empty()) << "the wait showed its window";
    EXPECT_EQ(shown.front().second, kDocuments);
    EXPECT_LT(shown.front().first, kDocuments);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "the progress only grows";
    EXPECT_TRUE(waitingFor.contains(QLatin1String("the change of the documents"))) << waitingFor.toStdString();
    EXPECT_EQ(delegate->quitWait().shownWindow(), nullptr) << "the window went with the wait";
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->saved()) << result->saveError.toStdString();
    EXPECT_EQ(tagged(), kDocuments);
}

// A log-out during an import of many files lets the import go on, its
// window counting the files taken of all, until the quit's cap; then the
// import stops before its next file as the user's stop does, saves what it
// copied, and the program ends with no copy lost between file and record.
TEST_F(QuitFromEveryWindowTest, ALogOutDuringAnImportCountsItsFilesAndStopsItAtTheCap)
{
    ASSERT_TRUE(delegate->initApp());
    constexpr int kFiles = 40;
    constexpr int kSeen = 3;
    QStringList paths;
    for (int index = 0; index < kFiles; ++index)
        paths.append(testsupport::writeFile(
            QStringLiteral("in/note %1.txt").arg(index), QByteArray("A note to keep.\n").repeated(1 + index)));
    ImportState::setSettleDelayForTesting(std::chrono::milliseconds(0));
    const auto gate = std::make_shared<CountGate>();
    // Whatever ends the test, the import goes on to its end.
    const auto opened = qScopeGuard([gate] { gate->allow(INT_MAX); });
    ImportState::setAfterFileHookForTesting([gate](int index) { gate->pass(index); });
    ImportRequest request;
    request.paths = paths;
    request.post();
    ASSERT_TRUE(QTest::qWaitFor([] { return QWFileImportQueue::isAnyImporting(); }, 10000));
    delegate->quitWait().setUnseen(std::chrono::milliseconds(0));
    delegate->quitWait().setCap(std::chrono::hours(1));
    delegate->requestTerminate(QuitFrom::Session);
    WaitSeen seen;
    for (int allowed = 1; allowed <= kSeen; ++allowed) {
        gate->allow(allowed);
        // Held after the file it may not pass: that one is counted taken.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                lookAtTheWait(seen);
                return !seen.counts.empty() && seen.counts.back().first == allowed + 1;
            },
            30000))
            << "the wait never counted " << allowed + 1;
    }
    EXPECT_FALSE(delegate->hasTerminated()) << "the quit waits for the import until its cap";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a log-out is asked nothing";
    delegate->quitWait().setCap(std::chrono::milliseconds(0));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            lookAtTheWait(seen);
            return seen.waitingFor.contains(QLatin1String("the import, stopped before its next file"));
        },
        30000))
        << "the cap never stopped the import: " << seen.waitingFor.toStdString();
    gate->allow(INT_MAX);
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate->hasTerminated(); }, 60000));
    ImportState::resetForTesting();
    EXPECT_EQ(exitStatuses, QList<int> {0});
    EXPECT_TRUE(std::is_sorted(seen.counts.begin(), seen.counts.end())) << "the count only grows";
    EXPECT_EQ(seen.counts.front().second, kFiles);
    const size_t saved = documentsInLibrary().size();
    EXPECT_GE(saved, size_t(kSeen + 1)) << "what was copied is saved";
    EXPECT_LT(saved, size_t(kFiles)) << "the import stopped before its end";
    expectLibraryWhole();
}

struct ScannerSessionQuitCase {
    const char *name;
    // Ctrl+Q has asked already when the log-out comes.
    bool askedFirst;
};

// A log-out or SIGTERM with a scanner window holding unsaved pages asks
// nothing, and a question Ctrl+Q left up goes: the pages are saved into the
// library as the answer Save saves them, and the program ends.
TEST_F(QuitFromEveryWindowTest, ASessionQuitSavesAScannerWindowsPagesWithoutAsking)
{
    const std::vector<ScannerSessionQuitCase> cases {{"a log-out", false}, {"a log-out after Ctrl+Q asked", true}};
    for (const ScannerSessionQuitCase &quit : cases) {
        SCOPED_TRACE(quit.name);
        startAgain();
        ImportState::setSettleDelayForTesting(std::chrono::milliseconds(0));
        // The pages become one document.
        ScannerSettings::setSaveAsPDF(true);
        const size_t before = documentsInLibrary().size();
        QPointer<QWScannerWindowController> scanner = new QWScannerWindowController;
        scanner->window()->show();
        QImage page(60, 80, QImage::Format_RGB32);
        page.fill(Qt::blue);
        scanner->addDroppedImages({page, page});
        const auto questionUp = [&scanner] {
            if (scanner && scanner->window())
                for (QMessageBox *box : scanner->window()->findChildren<QMessageBox *>())
                    if (box->isVisible())
                        return true;
            return false;
        };
        if (quit.askedFirst) {
            typeQuitKey(scanner->window());
            ASSERT_TRUE(QTest::qWaitFor(questionUp, 10000));
        }
        QSignalSpy terminating(delegate.get(), &AppDelegate::terminating);
        bool asked = false;
        delegate->requestTerminate(QuitFrom::Session);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                asked = asked || questionUp();
                return !terminating.isEmpty();
            },
            60000));
        EXPECT_FALSE(asked) << "a session quit asks nothing";
        EXPECT_EQ(exitStatuses, QList<int> {0});
        EXPECT_EQ(documentsInLibrary().size(), before + 1) << "the pages are in the library";
        expectLibraryWhole();
        delete scanner.data();
        ImportState::resetForTesting();
    }
}

} // namespace
