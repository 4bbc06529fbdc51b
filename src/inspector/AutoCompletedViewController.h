#pragma once

#include "controls/ControlSupport.h"

#include <QListView>
#include <QStringList>
#include <QStringListModel>
#include <QWidget>

#include <functional>
#include <optional>

class AutoCompletedViewController;

// What the completion list tells its owner.
class AutoCompletedViewControllerDelegate {
public:
    virtual ~AutoCompletedViewControllerDelegate() = default;
    // The user clicked a name.
    virtual void onAutoCompletedViewValueChangeVC(const QString &, AutoCompletedViewController *) { }
};

// The list under the caret of a token editor that offers the library's tag
// or author names beginning with the typed text. It never takes the
// keyboard: the editor's arrows move its selection, a click picks a name.
class AutoCompletedViewController : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    enum class Mode { Tag, Author };
    static constexpr int kRowHeight = 19;
    static constexpr int kVisibleRows = 10;
    static constexpr int kWidth = 140;
    // Names for a typed text, in display order.
    using LookUp = std::function<QStringList(Mode, const QString &text)>;

    explicit AutoCompletedViewController(Mode mode, QWidget *parent = nullptr);
    static AutoCompletedViewController *initWithTagModel(QWidget *parent = nullptr)
    {
        return new AutoCompletedViewController(Mode::Tag, parent);
    }
    static AutoCompletedViewController *initWithAuthorModel(QWidget *parent = nullptr)
    {
        return new AutoCompletedViewController(Mode::Author, parent);
    }

    // The library's records not in the Trash whose names begin with `text`
    // (every record for an empty text), sorted by name. "*", "?", "%" and
    // "_" are plain characters.
    static QStringList namesFromLibrary(Mode mode, const QString &text);
    // Where the names come from; by default the library's names, read once
    // and searched in memory until anything is saved to the library.
    void setLookUp(LookUp lookUp) { lookUp_ = std::move(lookUp); }

    template<class Owner> void setDelegate(Owner *owner) { delegate_.reset(owner); }
    AutoCompletedViewControllerDelegate *delegate() const { return delegate_.get(); }

    bool isTag() const { return mode_ == Mode::Tag; }
    bool isAuthor() const { return mode_ == Mode::Author; }
    QStringList dataSources() const { return model_.stringList(); }
    QListView *tableView() const { return tableView_; }
    int selectedRow() const;

    // Fills the list, selects the first row and answers its name.
    std::optional<QString> doSearchValue(const std::optional<QString> &text);
    // Moves the selection one row down (0xF701) or up (0xF700), clamped.
    std::optional<QString> doMoveRecordByKeyCode(int code);
    QSize viewSize() const;
    void updateViewSize(const QSize &size);

    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
    QString accessibleTitle() const override { return {}; }

private:
    // The names of the records not in the Trash, sorted, beside their forms
    // without case and diacritics.
    struct NameIndex {
        QStringList names;
        QStringList folded;
    };
    QStringList searchLibraryNames(const QString &text);
    void selectRow(int row);
    void onTableViewMouseClickRowChange();

    Mode mode_;
    LookUp lookUp_;
    std::optional<NameIndex> libraryNames_;
    QStringListModel model_;
    QListView *tableView_;
    controls::DelegatePointer<AutoCompletedViewControllerDelegate> delegate_;
};
