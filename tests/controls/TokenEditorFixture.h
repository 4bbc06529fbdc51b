#pragma once

#include "ControlsFixture.h"

#include "controls/QWTokenEditorView.h"

#include <QObject>
#include <QStringList>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// An owner that answers tag cells and completions from a fixed list and
// writes down every call it receives.
class RecordingTokenOwner : public QObject, public QWTokenEditorViewDelegate {
public:
    QStringList calls;
    QStringList completions;
    QString arrowAnswer;
    bool acceptsTagPastes = true;

    std::unique_ptr<QWTokenAttachmentCell> onTokenEditorViewCellForString(
        QWTokenEditorView *, const QString &text) override
    {
        calls.append(QStringLiteral("cell:") + text);
        return std::make_unique<QWTokenTagAttachmentCell>(text);
    }
    std::unique_ptr<QWTokenAttachmentCell> onTokenEditorViewAttachmentType(
        QWTokenEditorView *, const QString &type) override
    {
        if (acceptsTagPastes && type == QLatin1String("QWTokenTagAttachmentCell"))
            return std::make_unique<QWTokenTagAttachmentCell>();
        return nullptr;
    }
    void onTokenEditorViewTextDidChange(QWTokenEditorView *) override { calls.append(QStringLiteral("changed")); }
    void onTokenEditorViewEnterDone() override { calls.append(QStringLiteral("done")); }
    void onTokenEditorAutoCompletedDone(QWTokenEditorView *) override { calls.append(QStringLiteral("listDone")); }
    std::optional<QString> onTokenEditorPartValueChangeValue(
        QWTokenEditorView *, const std::optional<QString> &value) override
    {
        if (!value)
            return std::nullopt;
        for (const QString &name : completions)
            if (name.startsWith(*value, Qt::CaseInsensitive))
                return name;
        return std::nullopt;
    }
    std::optional<QString> onTokenEditorPartKeyDownKeyCode(QWTokenEditorView *, int) override
    {
        if (arrowAnswer.isEmpty())
            return std::nullopt;
        return arrowAnswer;
    }
    // The calls that change or close something, without the cell requests.
    QStringList changes() const
    {
        QStringList kept;
        for (const QString &call : calls)
            if (!call.startsWith(QLatin1String("cell:")))
                kept.append(call);
        return kept;
    }
};

// The editor's content as text: tokens in brackets, loose text as it is.
inline QString describeTokens(const QWTokenEditorView &editor)
{
    QString text;
    for (const QWTokenTextView::Run &run : editor.textView()->runs())
        text += run.isToken() ? QLatin1Char('[') + run.cell->stringValue() + QLatin1Char(']') : run.text;
    return text;
}

// A token editor in a window of its own with a recording owner.
class TokenEditorTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        editor = new QWTokenEditorView(QRect(0, 0, 300, 80), &window);
        editor->setDelegate(&owner);
        ASSERT_TRUE(showWindow(QSize(300, 80)));
        editor->textView()->setFocus();
    }
    QWTokenTextView *textView() const { return editor->textView(); }
    // Plays a script: plain characters are typed; <Name> stands for a key.
    void play(const QString &script);

    RecordingTokenOwner owner;
    QWTokenEditorView *editor = nullptr;
};
