/*
 * Drives the token editor through its fixture. Key scripts, mouse events and direct API calls act
 * on the editor. Each result is checked two ways: the layout from describeTokens, where bracketed
 * values are tokens and bare text is loose, and the ordered notifications the owner records. Tests
 * seed tokens first with setTokenValues or setTokenString. Where setup calls must not count, they
 * clear owner.calls before the action. Further tests cover the cells' size and button geometry,
 * copying to the clipboard, and pasting under the owner's rules.
 */
#include "TokenEditorFixture.h"

#include "controls/QWTokenPasteboard.h"

#include <QClipboard>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// A key sequence played on an editor holding `tokens`, the content it
// leaves and the owner's calls in order (cell requests left out).
struct KeyCase {
    // Printed by PrintTo and used as the generated test name, so each case needs a distinct name
    // of letters and digits.
    const char *name;
    // Token values set before the keys play.
    QStringList tokens;
    // Script for play. Angle-bracketed names such as <Ret> or <SelAll> are special keys, and every
    // other character is typed.
    const char *keys;
    // Expected describeTokens output after the keys.
    const char *content;
    // Expected owner.changes() after the keys, in order.
    QStringList calls;
    // Completions the owner offers while typing. It is defaulted so most cases can leave it out.
    QStringList completions = {};
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class TokenKeyTest : public TokenEditorTest, public testing::WithParamInterface<KeyCase> { };

TEST_P(TokenKeyTest, LeavesTokensAndCallsInOrder)
{
    const KeyCase &c = GetParam();
    editor->setTokenValues(c.tokens);
    // Set before play because typing consults the owner's completions as it goes.
    owner.completions = c.completions;
    // Cleared after seeding, so only calls made while the keys play are compared.
    owner.calls.clear();
    play(QString::fromUtf8(c.keys));
    EXPECT_EQ(describeTokens(*editor), QString::fromUtf8(c.content));
    EXPECT_EQ(owner.changes(), c.calls);
}

// The single change report most editing cases expect.
const QStringList kChanged {QStringLiteral("changed")};
const QStringList kNone;

// Example, ReturnTokenizesEachLooseRun: with token t, <Home> types x before it and <End> types y
// after it. Return turns each loose run into a token and reports listDone then changed for each
// run, giving [x][t][y]. In SecondReturnIsDone the first Return tokenizes x, and the second finds
// no loose text and reports done.
INSTANTIATE_TEST_SUITE_P(Keys, TokenKeyTest,
    testing::Values(KeyCase {"CommaMakesToken", {}, "ab,", "[ab]", kChanged},
        KeyCase {"CommaAloneLeavesNothing", {}, ",", "", kNone},
        KeyCase {"BlankBeforeCommaStays", {}, "  x ,", "[x ]", kChanged},
        KeyCase {"ReturnTokenizesEachLooseRun", {"t"}, "<Home>x<End>y<Ret>", "[x][t][y]",
            {"listDone", "changed", "listDone", "changed"}},
        KeyCase {"SecondReturnIsDone", {"t"}, "x<Ret><Ret>", "[t][x]", {"listDone", "changed", "done"}},
        KeyCase {"ReturnOnEmptyEditorIsDone", {}, "<Ret>", "", {"done"}},
        KeyCase {"EscapeDropsLooseText", {"a"}, "zz<Esc>", "[a]", kNone},
        KeyCase {"EscapeWithOnlyTokensIsDone", {"a"}, "<Esc>", "[a]", {"done"}},
        KeyCase {"BackspaceRemovesToken", {"a", "b"}, "<End><BS>", "[a]", kChanged},
        KeyCase {"BackspaceInLooseTextReportsOnce", {"a"}, "<End>xy<BS>", "[a]x", kChanged},
        KeyCase {"CompletionWhileTypingForward", {}, "ph", "photo", kNone, {"Photo"}},
        KeyCase {"CompletionAcceptedByReturn", {}, "ph<Ret>", "[photo]", {"listDone", "changed"}, {"Photo"}},
        KeyCase {"NoCompletionAfterBackspace", {}, "ph<BS>", "ph", kChanged, {"Photo"}},
        KeyCase {"TypingAfterTokenIsLoose", {"a"}, "<End>b", "[a]b", kNone},
        KeyCase {"CommaBetweenTokens", {"a", "c"}, "<Home><Right>b,", "[a][b][c]", kChanged},
        KeyCase {"CutReportsRemovedTokens", {"a", "b"}, "<SelAll><Cut>", "", kChanged},
        KeyCase {"TypingOverTokensReports", {"a", "b"}, "<SelAll>z", "z", kChanged},
        KeyCase {"ForwardDeleteReportsOnce", {"a", "b"}, "<Home><Del>", "[b]", kChanged},
        KeyCase {"UndoOfCutReportsAgain", {"a", "b"}, "<SelAll><Cut><Undo>", "[a][b]", {"changed", "changed"}},
        KeyCase {"TypingLooseTextReportsNothing", {"a"}, "<End>xyz", "[a]xyz", kNone}),
    [](const testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

// setTokenString splits at commas and keeps order and duplicates, but the readers sort and
// deduplicate. So "b,a,b" shows [b][a][b] yet reads back as a,b. A null string leaves the tokens
// as they were, "a,,b" keeps an empty token between a and b, and nothing here reaches the owner.
TEST_F(TokenEditorTest, TokenStringSetsTokensInOrderAndReadsThemSorted)
{
    editor->setTokenString(QStringLiteral("b,a,b"));
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("[b][a][b]"));
    EXPECT_EQ(editor->tokenValues(), (QStringList {"a", "b"}));
    EXPECT_EQ(editor->tokenString(), QStringLiteral("a,b"));
    editor->setTokenString(QString());
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("[b][a][b]"));
    editor->setTokenString(QStringLiteral("a,,b"));
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("[a][][b]"));
    EXPECT_TRUE(owner.changes().isEmpty());
}

// An Escape that discards typed loose text does not set bESCDown. Only an Escape with nothing
// loose left sets it.
TEST_F(TokenEditorTest, OnlyAnEscapeWithoutLooseTextIsACancel)
{
    editor->setTokenValues({"a"});
    play(QStringLiteral("<End>typed<Esc>"));
    EXPECT_FALSE(editor->bESCDown());
    play(QStringLiteral("<Esc>"));
    EXPECT_TRUE(editor->bESCDown());
}

// An arrow key asks the owner for an answer. "phone" replaces the loose "ph" and selects the
// untyped rest, "one". An empty answer leaves the text untouched.
TEST_F(TokenEditorTest, ArrowAnswerReplacesLooseTextAndSelectsTheRest)
{
    owner.arrowAnswer = QStringLiteral("phone");
    play(QStringLiteral("ph<Down>"));
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("phone"));
    EXPECT_EQ(textView()->textCursor().selectedText(), QStringLiteral("one"));
    owner.arrowAnswer.clear();
    play(QStringLiteral("<Up>"));
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("phone"));
}

// updateCurrentPartValue turns the loose "ph" into the token phone and reports listDone then
// changed. An empty value leaves the tokens unchanged.
TEST_F(TokenEditorTest, PickedCompletionBecomesToken)
{
    editor->setTokenValues({"a"});
    play(QStringLiteral("<End>ph"));
    owner.calls.clear();
    editor->updateCurrentPartValue(QStringLiteral("phone"));
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("[a][phone]"));
    EXPECT_EQ(owner.changes(), (QStringList {"listDone", "changed"}));
    editor->updateCurrentPartValue(QString());
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("[a][phone]"));
}

// With no loose text the anchor is the null point. After typing p behind token a, the anchor lies
// right of that token's rectangle (one pixel of slack) and below its top.
TEST_F(TokenEditorTest, CompletionAnchorSitsUnderTheLooseText)
{
    EXPECT_EQ(editor->selectRangeLocation(), QPointF());
    editor->setTokenValues({"a"});
    play(QStringLiteral("<End>p"));
    const QPointF anchor = editor->selectRangeLocation();
    EXPECT_GT(anchor.x(), textView()->tokenRect(0).right() - 1);
    EXPECT_GT(anchor.y(), textView()->tokenRect(0).top());
}

// Hit tests and the delete button use the rectangle the layout draws in.
TEST_F(TokenEditorTest, TokenRectIsWhereTheTokenIsDrawn)
{
    editor->setTokenValues({"a", "bcd"});
    const QImage grab = render(*textView()->viewport(), 1.0, Qt::white);
    const QRectF second = textView()->tokenRect(1);
    // The probes run 6 px in from the token's left edge. The top row itself stays white, 4 px
    // inside the top and bottom it is filled, and one row below the bottom is white again.
    EXPECT_TRUE(near(probe(grab, second.x() + 6, second.top()), Qt::white, 10));
    EXPECT_FALSE(near(probe(grab, second.x() + 6, second.top() + 4), Qt::white, 10));
    EXPECT_FALSE(near(probe(grab, second.x() + 6, second.bottom() - 4), Qt::white, 10));
    EXPECT_TRUE(near(probe(grab, second.x() + 6, second.bottom() + 1), Qt::white, 10));
}

// Twenty tokens are assumed to be too wide for one line of the fixture's editor. Unwrapped, the
// first and last tokens share a top; wrapped, the last one sits lower.
TEST_F(TokenEditorTest, OneLineModeKeepsEveryTokenOnOneLine)
{
    editor->setWraps(false);
    QStringList many;
    for (int i = 0; i < 20; ++i)
        many.append(QStringLiteral("tag%1").arg(i));
    editor->setTokenValues(many);
    EXPECT_EQ(textView()->tokenRect(0).top(), textView()->tokenRect(19).top());
    editor->setWraps(true);
    EXPECT_LT(textView()->tokenRect(0).top(), textView()->tokenRect(19).top());
}

TEST_F(TokenEditorTest, DoubleClickEditsTheTokenInPlace)
{
    editor->setTokenValues({"a", "bcd"});
    // The delete button fills the right end of a cell. For a 100-wide frame ending at 110 it spans
    // 93 to 107, so trimming 20 px from the right keeps the click centre off the button.
    const QPointF centre = textView()->tokenRect(1).adjusted(0, 0, -20, 0).center();
    QTest::mouseDClick(textView()->viewport(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    // Double-clicking turns the token back into loose text and selects all of it.
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("[a]bcd"));
    EXPECT_EQ(textView()->textCursor().selectedText(), QStringLiteral("bcd"));
}

TEST_F(TokenEditorTest, ReorderMovesTheTokenWithoutACall)
{
    editor->setTokenValues({"a", "b", "c"});
    // The destination counts slots in the original list, so moving index 0 to 3 puts a after c.
    // The test expects moves to 1 or 2 from index 1 to leave the order alone and to report
    // nothing.
    textView()->moveToken(0, 3);
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("[b][c][a]"));
    textView()->moveToken(1, 1);
    textView()->moveToken(1, 2);
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("[b][c][a]"));
    EXPECT_TRUE(owner.changes().isEmpty());
}

// Large input stays whole and the editor answers.
TEST_F(TokenEditorTest, LargeTokenListsStayWhole)
{
    QStringList many;
    // Zero-padding to four digits keeps all thousand values distinct. Because tokenValues
    // deduplicates, the count of 1001 depends on that, and the 10000-character token adds one
    // more.
    for (int i = 0; i < 1000; ++i)
        many.append(QStringLiteral("t%1").arg(i, 4, 10, QLatin1Char('0')));
    many.append(QString(10000, QLatin1Char('w')));
    editor->setTokenValues(many);
    EXPECT_EQ(editor->tokenValues().size(), 1001);
    play(QStringLiteral("<End>x,"));
    EXPECT_EQ(editor->tokenValues().size(), 1002);
}

// ---- Token cells --------------------------------------------------------------

TEST_F(ControlsTest, TokenWidthStopsAtItsMaximum)
{
    // Width is capped at 193, so 200 W's and any longer text get the same size. An empty tag is 33
    // wide, the height is 20 throughout, and thumbImage at ratio 2 doubles both dimensions to 386
    // by 40.
    const QWTokenTagAttachmentCell wide(QString(200, QLatin1Char('W')));
    EXPECT_EQ(wide.cellSize(), QSizeF(193, 20));
    const QWTokenTagAttachmentCell empty;
    EXPECT_EQ(empty.cellSize(), QSizeF(33, 20));
    const QWTokenContentAttachmentCell content(QString(200, QLatin1Char('W')));
    EXPECT_EQ(content.cellSize(), QSizeF(193, 20));
    EXPECT_EQ(wide.thumbImage(2).size(), QSize(386, 40));
}

TEST_F(ControlsTest, DeleteButtonSitsAtTheRightEnd)
{
    const QRectF frame(10, 5, 100, 20);
    // For frame (10,5,100,20) the 14 px button sits 17 px in from the right edge (110-17=93) and
    // is centred vertically ((20-14)/2=3, so 5+3=8). The base cell has no button, hence the empty
    // rectangle.
    EXPECT_EQ(QWTokenTagAttachmentCell().buttonRectByCellFrame(frame), QRectF(93, 8, 14, 14));
    EXPECT_EQ(QWTokenContentAttachmentCell().buttonRectByCellFrame(frame), QRectF(93, 8, 14, 14));
    EXPECT_TRUE(QWTokenAttachmentCell().buttonRectByCellFrame(frame).isEmpty());
}

TEST_F(TokenEditorTest, ButtonDraggedOutAndReleasedKeepsTheToken)
{
    editor->setTokenValues({"a", "b"});
    QWTokenAttachmentCell *cell = textView()->cellAt(1);
    const QPoint button = cell->buttonRectByCellFrame(textView()->tokenRect(1)).center().toPoint();
    // Pressing marks the button down, and dragging 40 px below clears it. Releasing out there
    // keeps the token and reports nothing.
    QTest::mousePress(textView()->viewport(), Qt::LeftButton, Qt::NoModifier, button);
    EXPECT_TRUE(cell->isButtonDeleteDown());
    QTest::mouseMove(textView()->viewport(), button + QPoint(0, 40));
    EXPECT_FALSE(cell->isButtonDeleteDown());
    QTest::mouseRelease(textView()->viewport(), Qt::LeftButton, Qt::NoModifier, button + QPoint(0, 40));
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("[a][b]"));
    EXPECT_FALSE(cell->isButtonDeleteDown());
    EXPECT_TRUE(owner.changes().isEmpty());
}

TEST_F(TokenEditorTest, ButtonClickedRemovesTheToken)
{
    editor->setTokenValues({"a", "b"});
    QWTokenAttachmentCell *cell = textView()->cellAt(0);
    const QPoint button = cell->buttonRectByCellFrame(textView()->tokenRect(0)).center().toPoint();
    // A full click on token 0's button removes it and reports changed once.
    QTest::mouseClick(textView()->viewport(), Qt::LeftButton, Qt::NoModifier, button);
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("[b]"));
    EXPECT_EQ(owner.changes(), kChanged);
}

TEST_F(TokenEditorTest, HoverHighlightsTheTokenUnderThePointer)
{
    editor->setTokenValues({"a", "b"});
    QTest::mouseMove(textView()->viewport(), textView()->tokenRect(1).center().toPoint());
    EXPECT_TRUE(textView()->cellAt(1)->isHighlight());
    EXPECT_FALSE(textView()->cellAt(0)->isHighlight());
    QTest::mouseMove(textView()->viewport(), textView()->tokenRect(0).center().toPoint());
    EXPECT_FALSE(textView()->cellAt(1)->isHighlight());
    EXPECT_TRUE(textView()->cellAt(0)->isHighlight());
}

// ---- Copy and paste -------------------------------------------------------------

using tokenpasteboard::Entry;

// <Home><Right>c puts loose c between the tokens. The copy carries the plain text joined by
// spaces, plus one entry per part: the cell class name for a token, "String" for loose text.
TEST_F(TokenEditorTest, CopyCarriesTokensAndPlainText)
{
    editor->setTokenValues({"a", "b"});
    play(QStringLiteral("<Home><Right>c<SelAll><Copy>"));
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), QStringLiteral("a c b"));
    const auto entries = tokenpasteboard::readEntries(copied);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(*entries,
        (QList<Entry> {{"QWTokenTagAttachmentCell", "a"}, {"String", "c"}, {"QWTokenTagAttachmentCell", "b"}}));
}

TEST_F(TokenEditorTest, CopyOfBlanksIsEmpty)
{
    play(QStringLiteral("   <SelAll><Copy>"));
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    EXPECT_EQ(copied->text(), QString());
    // The value_or fallback is non-empty, so a missing entry list fails the comparison, while a
    // present but empty one passes.
    EXPECT_EQ(tokenpasteboard::readEntries(copied).value_or(QList<Entry> {{"x", "y"}}), QList<Entry> {});
}

// What the clipboard holds before Ctrl+V, the editor before and after.
struct PasteCase {
    const char *name;
    // An empty list means a bare QMimeData holding no token entries.
    QList<Entry> entries;
    // Null means no plain text is put on the clipboard.
    const char *plainText;
    // False makes tag entries paste as loose text, as in an author editor.
    bool ownerAcceptsTags;
    // Keys played after seeding x and before the paste.
    const char *keysBefore;
    const char *content;
};

void PrintTo(const PasteCase &c, std::ostream *os)
{
    *os << c.name;
}

class TokenPasteTest : public TokenEditorTest, public testing::WithParamInterface<PasteCase> { };

TEST_P(TokenPasteTest, PastesWhatTheOwnerAccepts)
{
    const PasteCase &c = GetParam();
    // Must be set before the paste so the editor's query to the owner sees it.
    owner.acceptsTagPastes = c.ownerAcceptsTags;
    editor->setTokenValues({"x"});
    play(QString::fromUtf8(c.keysBefore));
    QMimeData *data = c.entries.isEmpty() ? new QMimeData : tokenpasteboard::mimeData(c.entries);
    if (c.plainText)
        data->setText(QString::fromUtf8(c.plainText));
    // QClipboard takes ownership of the data, so it is never deleted here.
    QApplication::clipboard()->setMimeData(data);
    owner.calls.clear();
    play(QStringLiteral("<Paste>"));
    EXPECT_EQ(describeTokens(*editor), QString::fromUtf8(c.content));
}

const QList<Entry> kTagEntries {{"QWTokenTagAttachmentCell", "a"}, {"String", "c"}, {"QWTokenTagAttachmentCell", "b"}};

// Example, OverSelectionReplacesIt: abcd is typed after x. <Left> puts the caret before d, and two
// shifted lefts select bc, so pasting q gives [x]aqd. From multi-line text only the first line
// pastes, and text of blanks alone pastes nothing.
INSTANTIATE_TEST_SUITE_P(Paste, TokenPasteTest,
    testing::Values(PasteCase {"TagTokens", kTagEntries, nullptr, true, "<End>", "[x][a]c[b]"},
        PasteCase {"TagTokensIntoAuthorEditor", kTagEntries, nullptr, false, "<End>", "[x]acb"},
        PasteCase {"TwoLinesPasteTheFirst", {}, "first line\nsecond", true, "<End>", "[x]first line"},
        PasteCase {"BlanksPasteNothing", {}, "   \n  ", true, "<End>", "[x]"},
        PasteCase {"OverSelectionReplacesIt", {}, "q", true, "<End>abcd<Left><ShiftLeft><ShiftLeft>", "[x]aqd"}),
    [](const testing::TestParamInfo<PasteCase> &info) { return std::string(info.param.name); });

// A string in the editor's style carries the typing format's face and
// colour wherever it is inserted.
TEST_F(TokenEditorTest, AStringInTheEditorsStyleCarriesTheTypingFormat)
{
    QFont font = editor->font();
    font.setPointSizeF(17);
    editor->setTextFont(font);
    editor->setTextColor(QColor(10, 120, 30));
    const QTextCharFormat typing = textView()->typingFormat();
    QTextDocument elsewhere;
    QTextCursor cursor(&elsewhere);
    // The fragment goes into a separate document, so the check depends only on formats carried
    // inside the fragment.
    cursor.insertFragment(editor->attributedStringFromMyStyle(QStringLiteral("styled")));
    EXPECT_EQ(elsewhere.toPlainText(), QStringLiteral("styled"));
    // The format at position 1 is the format of the first character, the one before the cursor.
    cursor.setPosition(1);
    EXPECT_EQ(cursor.charFormat().font().pointSizeF(), typing.font().pointSizeF());
    EXPECT_EQ(cursor.charFormat().foreground(), typing.foreground());
}

} // namespace
