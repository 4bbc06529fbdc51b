/*
 * Drives the search field through its text view with simulated keys, pastes, clicks and drag
 * events, then checks the tokens in searchValues(), the plain text, the selection and what reached
 * the delegate. The delegate is the field's owner. It supplies completions, the kind of a plain
 * word and arrow-key answers, and it counts change, done and exit reports. Other tests measure
 * token chips, follow the caret during a drag, recolour the text on a theme switch and keep Tab
 * from leaving the field.
 */
#include "controls/QWTokenPasteboard.h"
#include "controls/ThemePalette.h"
#include "platform/foundation/Bundle.h"
#include "search/QWSearchTextEditor.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Records what the field tells its owner and answers as a pop-over would.
struct RecordingOwner : QWSearchTextEditorDelegate {
    // Returned for every partial word the field reports. Empty means there is no completion to
    // insert.
    QString completion;
    // Returned when Return asks what kind the plain word is. "#" turns "inv" into a tag, and empty
    // leaves a word as text.
    QString dataType;
    QStringList typed;
    // Counters let a test compare a report count before and after a single action.
    int changes = 0;
    int done = 0;
    int exits = 0;

    QString onSearchTextEditorPartValueChange(const QString &text) override
    {
        typed.append(text);
        return completion;
    }
    QString onSearchTextEditorConfirmDataType() override { return dataType; }
    void onSearchTextEditorDidChange(QWSearchTextEditor *) override { ++changes; }
    void onSearchTextEditorDone() override { ++done; }
    void onSearchTextEditorExit() override { ++exits; }
};

class SearchTextEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor.setDelegate(&owner);
        editor.show();
    }

    void type(const QString &text) { QTest::keyClicks(editor.textView(), text); }
    void press(Qt::Key key) { QTest::keyClick(editor.textView(), key); }

    // The field is built from its frame, a single 400 by 23 line.
    QWSearchTextEditor editor {QRect(0, 0, 400, 23)};
    RecordingOwner owner;
};

TEST_F(SearchTextEditorTest, EnterTurnsTheTypedWordIntoAToken)
{
    struct TokenCase {
        const char *typed;
        const char *dataType;
        QList<SearchValue> values;
    };
    // A bare "#" has no name and yields no token. A space inside plain text stays within one text
    // token.
    const TokenCase cases[] = {
        {"#tax", "", {{SearchValue::Tag, "tax"}}},
        {"#", "", {}},
        {"annual report", "", {{SearchValue::Text, "annual report"}}},
        {".pdf", "", {{SearchValue::FileType, "pdf"}}},
        {"@ann", "", {{SearchValue::Author, "ann"}}},
        {"inv", "#", {{SearchValue::Tag, "inv"}}},
    };
    for (const TokenCase &c : cases) {
        // Clearing first keeps tokens from earlier cases out of each comparison.
        editor.clear();
        owner.dataType = QString::fromUtf8(c.dataType);
        type(QString::fromUtf8(c.typed));
        press(Qt::Key_Return);
        EXPECT_EQ(editor.searchValues(), c.values) << c.typed;
        EXPECT_FALSE(editor.textView()->textCursor().hasSelection()) << c.typed;
    }
    // After the loop the field holds only the last case's tag, and its accessible text spells that
    // token with its prefix.
    EXPECT_EQ(editor.textView()->accessibleText(), QStringLiteral("#inv"));
    EXPECT_EQ(editor.textView()->accessibleDescription(), QStringLiteral("#inv"));
    EXPECT_EQ(editor.accessibleName(), QStringLiteral("Search"));
}

TEST_F(SearchTextEditorTest, EscapeDropsTheWordThenTheTokensThenLeaves)
{
    type(QStringLiteral("#tax"));
    press(Qt::Key_Return);
    type(QStringLiteral("half"));
    // The first Escape only drops the unfinished word "half" and keeps the token.
    press(Qt::Key_Escape);
    EXPECT_EQ(editor.searchValues().size(), 1);
    EXPECT_EQ(editor.textView()->accessibleText(), QStringLiteral("#tax"));
    const int changes = owner.changes;
    press(Qt::Key_Escape);
    EXPECT_TRUE(editor.searchValues().isEmpty());
    // Dropping the tokens changes the search, so exactly one change is reported. The third Escape
    // has nothing left to drop and reports an exit.
    EXPECT_EQ(owner.changes, changes + 1);
    press(Qt::Key_Escape);
    EXPECT_EQ(owner.exits, 1);
}

TEST_F(SearchTextEditorTest, ACompletionIsSelectedAndBackspaceDoesNotBringItBack)
{
    owner.completion = QStringLiteral("invoice");
    type(QStringLiteral("inv"));
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("invoice"));
    // Only the inserted tail is selected, so typing on replaces it.
    EXPECT_EQ(editor.textView()->textCursor().selectedText(), QStringLiteral("oice"));
    press(Qt::Key_Backspace);
    // Backspace removes the selected tail, and the field does not ask for a completion again and
    // refill it.
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("inv"));
}

// Up and Down put the chosen suggestion in place of the word, shorter or
// longer, its part after the typed text selected.
TEST_F(SearchTextEditorTest, ArrowsPutTheChosenSuggestionIntoTheWord)
{
    struct Answering : RecordingOwner {
        QStringList answers;
        QString onSearchTextEditorKeyUpAndDown(int) override
        {
            // Answers are used in order, and once they run out an empty string stands for no
            // answer.
            return answers.isEmpty() ? QString() : answers.takeFirst();
        }
    } arrows;
    arrows.completion = QStringLiteral("invoices");
    arrows.answers = {QStringLiteral("inv"), QStringLiteral("invoices")};
    editor.setDelegate(&arrows);
    type(QStringLiteral("inv"));
    // Typing still takes the plain completion, so the arrows start from "invoices".
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("invoices"));
    press(Qt::Key_Up);
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("inv"));
    press(Qt::Key_Down);
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("invoices"));
    EXPECT_EQ(editor.textView()->textCursor().selectedText(), QStringLiteral("oices"));
    press(Qt::Key_Down);
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("invoices")) << "no answer changes nothing";
}

TEST_F(SearchTextEditorTest, APasteTakesTagsAndAuthorsOnly)
{
    QApplication::clipboard()->setMimeData(
        tokenpasteboard::mimeData({{QStringLiteral("QWTokenTagAttachmentCell"), "tax"},
            {QStringLiteral("QWTokenAuthorAttachmentCell"), "Ann"}, {tokenpasteboard::kStringType, "loose"}}));
    editor.textView()->paste();
    EXPECT_EQ(editor.searchValues(), (QList<SearchValue> {{SearchValue::Tag, "tax"}, {SearchValue::Author, "Ann"}}));
    editor.clear();
    QList<tokenpasteboard::Entry> many;
    // 5000 tags test one paste that is far larger than the field keeps.
    for (int i = 0; i < 5000; ++i)
        many.append({QStringLiteral("QWTokenTagAttachmentCell"), QString::number(i)});
    QApplication::clipboard()->setMimeData(tokenpasteboard::mimeData(many));
    const int changes = owner.changes;
    editor.textView()->paste();
    EXPECT_EQ(owner.changes, changes + 1) << "one search for the whole paste";
    // The paste is applied as a whole, with one change reported, and only the first 100 tags are
    // kept.
    EXPECT_EQ(editor.searchValues().size(), 100);
    editor.clear();
    QApplication::clipboard()->setText(QStringLiteral("two\nlines"));
    editor.textView()->paste();
    // Plain text loses its line break, because the field is one line.
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("two lines"));
}

// The clear button empties the field, tokens and typed word alike, and
// reports the change once.
TEST_F(SearchTextEditorTest, TheClearButtonEmptiesTheFieldAndReportsIt)
{
    type(QStringLiteral("#tax"));
    press(Qt::Key_Return);
    type(QStringLiteral("word"));
    QWidget *clean = nullptr;
    // The button is found by its accessible name, since the test has no other handle on it.
    for (QWidget *child : editor.findChildren<QWidget *>())
        if (child->accessibleName() == QStringLiteral("Clear Search"))
            clean = child;
    ASSERT_NE(clean, nullptr);
    // The button shows only while the field has content, and the click must hide it again.
    ASSERT_TRUE(clean->isVisible());
    const int before = owner.changes;
    QTest::mouseClick(clean, Qt::LeftButton, {}, clean->rect().center());
    EXPECT_TRUE(editor.searchValues().isEmpty());
    EXPECT_TRUE(editor.textView()->toPlainText().isEmpty());
    EXPECT_EQ(owner.changes, before + 1);
    EXPECT_FALSE(clean->isVisible());
}

TEST_F(SearchTextEditorTest, TheDeleteButtonRemovesThatTokenAndReports)
{
    for (const char *word : {"#a", "#b"}) {
        type(QString::fromUtf8(word));
        press(Qt::Key_Return);
    }
    ASSERT_EQ(editor.searchValues().size(), 2);
    const auto runs = editor.textView()->runs();
    const int changes = owner.changes;
    // Removing the first run's cell stands for its delete button being pressed. Only that token
    // goes and one change is reported.
    editor.textViewRemoveAttachmentCell(editor.textView(), runs.front().cell);
    EXPECT_EQ(editor.searchValues(), (QList<SearchValue> {{SearchValue::Tag, "b"}}));
    EXPECT_EQ(owner.changes, changes + 1);
}

TEST(SearchTokenCell, IsAsWideAsItsTextAndCaps)
{
    const QWSTAttachmentCell text(QStringLiteral("a"), 0);
    const QWSTAttachmentCell tag(QStringLiteral("a"), 1);
    // The second argument is the only difference, and it adds 13 pixels to the chip for the same
    // one-letter text.
    EXPECT_EQ(tag.chipSize().width() - text.chipSize().width(), 13);
    EXPECT_EQ(tag.chipSize().height(), 20);
    const QWSTAttachmentCell longTag(QString(400, u'w'), 1);
    // 400 characters would be far wider, so the chip is capped at 206 pixels.
    EXPECT_EQ(longTag.chipSize().width(), 160 + 46);
}

} // namespace

// Whatever the field would take, dragged over it, brings the caret along:
// before the glyph under the pointer, after it from the glyph's middle on.
// A token is one glyph.
TEST_F(SearchTextEditorTest, TheCaretFollowsADragOverTheField)
{
    type(QStringLiteral("#tax"));
    press(Qt::Key_Return);
    type(QStringLiteral("ab"));
    QWSearchTextView &view = *editor.textView();
    // characterCount includes the closing paragraph separator, so subtracting 1 gives the last
    // caret position. A token takes one position.
    const int end = view.document()->characterCount() - 1;
    ASSERT_EQ(end, 3) << "a token and two letters";
    // The centre of the caret rectangle at a position marks the edge between two glyphs.
    const auto caretAt = [&view](int position) {
        QTextCursor at(view.document());
        at.setPosition(position);
        return view.cursorRect(at).center();
    };
    QMimeData words;
    words.setText(QStringLiteral("report"));
    const auto dragTo = [&](const QMimeData &data, int x) {
        // Every move is on the caret's row, so only x decides the glyph.
        QDragMoveEvent move(QPoint(x, caretAt(0).y()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        return move.isAccepted();
    };
    // A drag begins by entering the field, which then gets its moves.
    const auto enter = [&](const QMimeData &data) {
        QDragEnterEvent entering(QPoint(1, caretAt(0).y()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &entering);
        return entering.isAccepted();
    };
    const auto leave = [&] {
        QDragLeaveEvent leaving;
        QApplication::sendEvent(view.viewport(), &leaving);
    };

    ASSERT_TRUE(enter(words));
    for (int glyph = 0; glyph < end; ++glyph) {
        const int left = caretAt(glyph).x();
        const int right = caretAt(glyph + 1).x();
        // A glyph at least 4 pixels wide keeps the three sample points apart.
        ASSERT_GE(right - left, 4) << "glyph " << glyph;
        const struct {
            int x;
            int caret;
        } points[] = {{left + 1, glyph}, {(left + right + 1) / 2, glyph + 1}, {right - 1, glyph + 1}};
        for (const auto &point : points) {
            ASSERT_TRUE(dragTo(words, point.x)) << "glyph " << glyph << " x " << point.x;
            EXPECT_EQ(view.textCursor().position(), point.caret) << "glyph " << glyph << " x " << point.x;
        }
    }
    // Past the last glyph, near the viewport's right edge, the caret goes to the end.
    ASSERT_TRUE(dragTo(words, view.viewport()->width() - 2));
    EXPECT_EQ(view.textCursor().position(), end);
    leave();

    // What the field would not take leaves the caret where it is.
    view.moveCursor(QTextCursor::Start);
    QMimeData picture;
    picture.setImageData(QImage(4, 4, QImage::Format_ARGB32));
    // Image data is refused on entering, so the moves that follow are refused too.
    EXPECT_FALSE(enter(picture));
    EXPECT_FALSE(dragTo(picture, caretAt(2).x() + 1));
    EXPECT_EQ(view.textCursor().position(), 0);
    leave();
}

// The field's text wears the theme shown now, also after a switch while
// the field is open: the words in the theme's font colour, the caret in its
// insertion point colour; the grabs only ever see a field made in one theme.
TEST(SearchTextEditorThemeTest, TheTextTakesTheColoursOfEachThemeSwitchedTo)
{
    // The theme files are read from the test's resource directory.
    platform::Bundle::mainBundle().setResourcePath(QStringLiteral(SEARCH_RESOURCE_DIR));
    QWThemeManager &themes = QWThemeManager::themeManager();
    // The theme manager is shared, so it is reset before and after the test to keep other tests
    // unaffected.
    themes.resetForTesting();
    themes.updateThemeByName(QStringLiteral("light"));
    QWSearchTextEditor field(QRect(0, 0, 400, 23));
    field.show();
    QTest::keyClicks(field.textView(), QStringLiteral("annual"));
    QMap<QString, QColor> textOfTheme;
    // Switching to dark and then back to light proves the colours follow a switch made after the
    // field was built and typed into.
    for (const char *theme : {"dark", "light"}) {
        themes.updateThemeByName(QString::fromLatin1(theme));
        const QWThemeClass *skin = QWThemeClass::themeClassWithName(QStringLiteral("SearchTextField"));
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(field.themeClass(), skin) << theme;
        const QColor fontColour = skin->color(QStringLiteral("FontColor"));
        textOfTheme.insert(QString::fromLatin1(theme), fontColour);
        QTextCursor typed(field.textView()->document());
        // Position 3 lies inside "annual", so it reads the format of text typed before the switch.
        typed.setPosition(3);
        EXPECT_EQ(typed.charFormat().foreground().color(), fontColour) << theme << " words typed before";
        EXPECT_EQ(field.textView()->typingFormat().foreground().color(), fontColour) << theme << " words to come";
        EXPECT_EQ(field.textView()->insertionPointColor(), skin->color(QStringLiteral("InsertionPointColor")))
            << theme << " caret";
        const QPalette expected = themepalette::paletteOfCurrentTheme();
        // The palette roles must match the palette built for the active theme.
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::Base, QPalette::Highlight})
            EXPECT_EQ(field.textView()->palette().color(role), expected.color(role)) << theme << " role " << role;
    }
    // Equal colours would let the loop pass without any switch being seen.
    EXPECT_NE(textOfTheme.value(QStringLiteral("dark")), textOfTheme.value(QStringLiteral("light")))
        << "the two themes should not share a text colour";
    themes.resetForTesting();
}

// Tab is a command of the field that does nothing: the keyboard and the
// text stay where they are, though another control could take the keys.
TEST(SearchTextEditorKeysTest, TabLeavesTheKeyboardAndTheTextInTheField)
{
    QWidget window;
    auto *field = new QWSearchTextEditor(QRect(0, 0, 300, 23), &window);
    auto *next = new QLineEdit(&window);
    next->move(0, 40);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The keys must reach a focused field in an active window, or the focus checks would mean
    // nothing.
    field->textView()->setFocus();
    ASSERT_TRUE(field->textView()->hasFocus());
    QTest::keyClicks(field->textView(), QStringLiteral("ab"));
    // The line edit below could take focus, yet Tab keeps focus in the field and adds no
    // character.
    QTest::keyClick(field->textView(), Qt::Key_Tab);
    EXPECT_TRUE(field->textView()->hasFocus());
    EXPECT_EQ(field->textView()->toPlainText(), QStringLiteral("ab"));
    QTest::keyClick(field->textView(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(field->textView()->toPlainText(), QStringLiteral("ab")) << "Shift-Tab types nothing either";
}
