/*
 * Runs a key script against the token editor's text view. The script is cut into pieces in order:
 * runs of plain text are typed character by character, and each <Name> is looked up in kKeys and
 * sent as one key press with its modifiers.
 */
#include "TokenEditorFixture.h"

#include <QRegularExpression>

namespace {

struct NamedKey {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// Names match exactly and case-sensitively; for example, "Ret" is Return with no modifier and
// "SelAll" is Ctrl+A.
const NamedKey kKeys[] = {{"Ret", Qt::Key_Return, Qt::NoModifier}, {"Esc", Qt::Key_Escape, Qt::NoModifier},
    {"BS", Qt::Key_Backspace, Qt::NoModifier}, {"Del", Qt::Key_Delete, Qt::NoModifier},
    {"Up", Qt::Key_Up, Qt::NoModifier}, {"Down", Qt::Key_Down, Qt::NoModifier}, {"Left", Qt::Key_Left, Qt::NoModifier},
    {"Right", Qt::Key_Right, Qt::NoModifier}, {"Home", Qt::Key_Home, Qt::NoModifier},
    {"End", Qt::Key_End, Qt::NoModifier}, {"ShiftLeft", Qt::Key_Left, Qt::ShiftModifier},
    {"ShiftRight", Qt::Key_Right, Qt::ShiftModifier}, {"SelAll", Qt::Key_A, Qt::ControlModifier},
    {"Cut", Qt::Key_X, Qt::ControlModifier}, {"Copy", Qt::Key_C, Qt::ControlModifier},
    {"Paste", Qt::Key_V, Qt::ControlModifier}, {"Undo", Qt::Key_Z, Qt::ControlModifier}};

} // namespace

void TokenEditorTest::play(const QString &script)
{
    // Group 1 takes a <Letters> tag and group 2 takes a run with no '<'. A '<' that starts no tag
    // matches neither, so global matching skips it: "a<b" types "ab".
    static const QRegularExpression pieces(QStringLiteral("<([A-Za-z]+)>|([^<]+)"));
    for (auto match = pieces.globalMatch(script); match.hasNext();) {
        const QRegularExpressionMatch piece = match.next();
        if (!piece.captured(2).isEmpty()) {
            QTest::keyClicks(textView(), piece.captured(2));
            continue;
        }
        const QString name = piece.captured(1);
        const auto key = std::find_if(std::begin(kKeys), std::end(kKeys),
            [&name](const NamedKey &candidate) { return name == QLatin1String(candidate.name); });
        // An unknown name fails the test and ends play, so the rest of the script is not sent.
        ASSERT_NE(key, std::end(kKeys)) << "unknown key " << name.toStdString();
        QTest::keyClick(textView(), key->key, key->modifiers);
    }
}
