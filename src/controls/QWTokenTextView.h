#pragma once

#include "controls/ControlSupport.h"
#include "controls/QWTokenAttachmentCell.h"
#include "controls/QWTokenPasteboard.h"
#include "controls/StyledText.h"

#include <QPointer>
#include <QTextCharFormat>
#include <QTextEdit>

#include <memory>
#include <optional>
#include <unordered_map>

class QWTokenTextView;
class TokenObjectHandler;

// What the token text view asks of its owner, the token editor.
class QWTokenTextViewDelegate {
public:
    virtual ~QWTokenTextViewDelegate() = default;
    // The up (0xF700) or down (0xF701) arrow; true when consumed.
    virtual bool textViewKeyDown(QWTokenTextView *, int) { return false; }
    // Backspace or Delete is about to be handled.
    virtual void textViewWillDelete(QWTokenTextView *) { }
    // A cell for a pasted token of that type; null pastes its text instead.
    virtual std::unique_ptr<QWTokenAttachmentCell> textViewCreateAttachmentCellFromType(
        QWTokenTextView *, const QString &)
    {
        return nullptr;
    }
    virtual void onTokenEditorViewTextPasteboardChange(QWTokenTextView *) { }
    // A token's delete button was clicked.
    virtual void textViewRemoveAttachmentCell(QWTokenTextView *, QWTokenAttachmentCell *) { }
    // Return ("insertNewline:") or Escape ("cancelOperation:"); true when consumed.
    virtual bool textViewDoCommandBySelector(QWTokenTextView *, const QString &) { return false; }
    virtual void textViewDoubleClickedOnCellAtIndex(QWTokenTextView *, QWTokenAttachmentCell *, int) { }
};

// The text view of a token editor: tokens are object characters drawn by
// their cells, copies carry the token list beside the plain text, and the
// arrows, deletions, Return and Escape are offered to the owner first.
class QWTokenTextView : public QTextEdit, public controls::AccessibleControl {
    Q_OBJECT
public:
    static constexpr int kTokenObjectType = QTextFormat::UserObject + 1;
    static constexpr int kTokenValueProperty = QTextFormat::UserProperty + 1;
    static constexpr int kTokenClassProperty = QTextFormat::UserProperty + 2;
    static constexpr int kTokenCellProperty = QTextFormat::UserProperty + 3;
    static constexpr int kUpArrowCharacter = 0xF700;
    static constexpr int kDownArrowCharacter = 0xF701;
    // The drag of a token inside its own editor.
    static inline const QString kTokenMoveType = QStringLiteral("application/x-paperloft-token-move");

    // A stretch of the text: one token, or the loose text between tokens.
    struct Run {
        int start = 0;
        int length = 0;
        QWTokenAttachmentCell *cell = nullptr;
        QString text;
        bool isToken() const { return cell != nullptr; }
        int end() const { return start + length; }
    };

    explicit QWTokenTextView(QWidget *parent = nullptr);
    ~QWTokenTextView() override;

    template<class Owner> void setDelegate(Owner *owner) { delegate_.reset(owner); }
    QWTokenTextViewDelegate *delegate() const { return delegate_.get(); }

    // The format loose text is typed in.
    QTextCharFormat typingFormat() const { return typingFormat_; }
    void setTypingFormat(const QTextCharFormat &format);

    // Every run in text order; a run of loose text Qt keeps in several
    // fragments is one run.
    QList<Run> runs() const;
    QWTokenAttachmentCell *cellAt(int position) const;
    // The cell a token's format names; null for any other format.
    QWTokenAttachmentCell *cellOf(const QTextFormat &format) const;
    // Inserts a token drawn by `cell` at the cursor.
    void insertToken(QTextCursor &cursor, std::unique_ptr<QWTokenAttachmentCell> cell);
    // Empties the text and drops every cell.
    void clearTokens();
    // The token at `position` as drawn, in viewport coordinates.
    QRectF tokenRect(int position) const;
    // The token under a viewport point; -1 when none.
    int tokenIndexAt(const QPointF &point) const;
    // Where a token dropped at a viewport point goes.
    int dropIndexAt(const QPointF &point) const;
    // Moves the token at `from` before the character at `to`.
    void moveToken(int from, int to);

    // Edits made by the editor itself: the owner does not treat them as
    // the user's typing.
    bool isSelfEditing() const { return selfEditing_ > 0; }
    // A paste is being inserted; its owner hears of it once at the end.
    bool isPasting() const { return pasting_; }
    class SelfEdit {
    public:
        explicit SelfEdit(QWTokenTextView *view)
            : view_(view)
        {
            ++view_->selfEditing_;
        }
        ~SelfEdit() { --view_->selfEditing_; }
        SelfEdit(const SelfEdit &) = delete;
        SelfEdit &operator=(const SelfEdit &) = delete;

    private:
        QWTokenTextView *view_;
    };

    QAccessible::Role accessibleRole() const override { return QAccessible::EditableText; }
    QString accessibleTitle() const override { return {}; }
    // Shown while the editor is empty, centred on the line however tall
    // the font: the toolkit's own sits at the top and loses its descenders.
    QString placeholder() const { return placeholder_; }
    void setPlaceholder(const QString &placeholder);
    // The placeholder's style and offset; without, it is drawn in the text
    // view's font and placeholder colour.
    std::optional<PlaceHolderTextAttrible> placeHolderTextAttrible() const { return placeHolderTextAttrible_; }
    void setPlaceHolderTextAttrible(const std::optional<PlaceHolderTextAttrible> &attributes);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QString placeholder_;
    std::optional<PlaceHolderTextAttrible> placeHolderTextAttrible_;
    QTextCharFormat tokenFormat(const QWTokenAttachmentCell &cell, quint64 id) const;
    void applyLineFormat();
    void keepTypingFormat(const QTextCharFormat &format);
    bool routeKey(QKeyEvent *event);
    void pasteTokenEntries(const QList<tokenpasteboard::Entry> &entries);
    void pastePlainText(const QString &text);
    void insertTypedText(int position, const QString &text);
    void updateHover(const QPointF &point);
    void clearHover();
    bool trackDeleteButton(const QPointF &point);
    void startTokenDrag();
    bool isOwnTokenDrag(const QDropEvent *event) const;
    void redisplayToken(int position);

    controls::DelegatePointer<QWTokenTextViewDelegate> delegate_;
    std::unique_ptr<TokenObjectHandler> handler_;
    std::unordered_map<quint64, std::unique_ptr<QWTokenAttachmentCell>> cells_;
    quint64 nextCellId_ = 1;
    QTextCharFormat typingFormat_;
    int selfEditing_ = 0;
    bool pasting_ = false;
    // The token pressed: its index, where the press was, and whether the
    // press is on its delete button.
    int pressedToken_ = -1;
    QPointF pressPoint_;
    bool pressOnButton_ = false;
    int hoveredToken_ = -1;
};
