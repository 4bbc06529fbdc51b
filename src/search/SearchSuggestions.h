#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

// What the search field's pop-over lists while a word is typed: a row that
// searches for the typed text itself, then the tags, file types and authors
// whose names begin with it (ignoring case and accents). It supplies the
// field's completion, follows Up and Down, and tells which kind of token a
// word without prefix becomes. Trashed tags and authors are never offered.
// Main thread only (it reads the main context).
class SearchSuggestions {
public:
    // 0 the mixed list, else the kind tab shown.
    enum DataType { Mixed = 0, Tags = 1, FileTypes = 2, Authors = 3 };

    struct Row {
        enum Kind { TypedText, Tag, FileType, Author };
        Kind kind = TypedText;
        // The typed term, a tag or author name, or an extension.
        QString name;
        // The document kind of an extension.
        QString kindName;
    };

    static constexpr int kRowHeight = 30;
    static constexpr int kMaximumShownRows = 10;

    int dataType() const { return dataType_; }
    const QList<Row> &rows() const { return rows_; }
    int selectedRow() const { return selectedRow_; }
    void setSelectedRow(int row) { selectedRow_ = row; }

    // Sets the kind from the text's first character and lists; answers the
    // completion for the field, or a null string.
    QString doSearchValue(const QString &text);
    // Lists the current kind for the term (every entry without one).
    QString doSearchByPredicateValue(const std::optional<QString> &term);
    // A kind tab was clicked: every entry of that kind.
    void selectDataType(int dataType);
    // Up (0xF700) or Down (0xF701): the value of the row now selected, or a
    // null string when the selection cannot move.
    QString doMoveRecordByKeyCode(int key);
    // "#", "." or "@" for the token a word without prefix becomes; null for none.
    QString selectedRowDataType() const;

    // The text a row shows and the value it gives the field.
    QString titleOfRow(int row) const;
    QString valueOfRow(int row) const;
    // The pop-over's size for the rows listed.
    QSize contentSize() const;

private:
    void listTags(const std::optional<QString> &term, bool sorted);
    void listFileTypes(const std::optional<QString> &term, bool sorted);
    void listAuthors(const std::optional<QString> &term, bool sorted);

    int dataType_ = Tags;
    QList<Row> rows_;
    int selectedRow_ = -1;
};
