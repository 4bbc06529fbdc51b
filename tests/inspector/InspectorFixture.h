/*
 * Test helpers for the tag editor. `play` drives a widget from a key script, `TagLibraryTest`
 * opens a test library with inspector resources and adds named tags, and `RecordingTagOwner`
 * records what an editor reports. Tests call `addTags` only after `SetUp` has opened the library.
 */
#pragma once

#include "database/DatabaseFixture.h"

#include "inspector/TagEditorViewController.h"
#include "platform/foundation/Bundle.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace inspectortest {

// Prints a QString as its std::string form inside double quotes.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Plain characters are typed; <Ret>, <Esc>, <BS>, <Up>, <Down> stand for keys.
inline void play(QWidget *target, const QString &script)
{
    // End is mapped too, and the grab test uses it; a name missing from the table yields a
    // default-constructed Qt::Key.
    static const QHash<QString, Qt::Key> keys {{"Ret", Qt::Key_Return}, {"Esc", Qt::Key_Escape},
        {"BS", Qt::Key_Backspace}, {"Up", Qt::Key_Up}, {"Down", Qt::Key_Down}, {"End", Qt::Key_End}};
    for (qsizetype at = 0; at < script.size();) {
        // A '<' starts a key name that runs to the next '>', and the index then jumps past that
        // '>'; so "<End>ph" sends End, then p, then h.
        if (script.at(at) == QLatin1Char('<')) {
            const qsizetype end = script.indexOf(QLatin1Char('>'), at);
            QTest::keyClick(target, keys.value(script.mid(at + 1, end - at - 1)));
            at = end + 1;
            continue;
        }
        QTest::keyClicks(target, script.mid(at, 1));
        ++at;
    }
}

// A library whose tags are named by the test, some of them in the Trash.
class TagLibraryTest : public dbtest::LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The resource path is set after the base SetUp and before open(), so open() runs with it
        // already in place.
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(INSPECTOR_RESOURCE_DIR));
        open();
    }
    void addTags(const QStringList &names, bool inTrash = false)
    {
        for (const QString &name : names) {
            const std::shared_ptr<DBTag> tag = engine().createTagByContext(name);
            // ASSERT_TRUE returns from this helper on failure, so the remaining names and the disk
            // write are skipped.
            ASSERT_TRUE(tag) << name.toStdString();
            tag->setIsTrash(inTrash);
        }
        // Waits for the write, so the tags are stored before the test goes on.
        engine().writeToDiskAndWait();
    }
};

// What a tag editor told its owner.
class RecordingTagOwner : public QObject, public TagEditorViewControllerDelegate {
public:
    // Each value change appends its whole name list, in call order; done counts Done calls.
    QList<QStringList> changes;
    int done = 0;
    void onTagEditorVCValueChangeValue(TagEditorViewController *, const QStringList &names) override
    {
        changes.append(names);
    }
    void onTagEditorVCDone(TagEditorViewController *) override { ++done; }
};

} // namespace inspectortest
