/*
 * Ties the title-bar search field to the search run and the suggestion pop-over. The constructor
 * gives SearchRun a Host of callbacks into the window's side bar and listing, makes the field with
 * this object as its delegate, and watches the title bar's resizes. Field callbacks open the
 * pop-over on demand, pass typing and arrow keys to it, and forward token changes to the run. Each
 * change of editing state or tokens places the field again, since its frame depends on whether a
 * search is being edited. The pop-over lives from its creation until Done, Exit or destruction.
 */
#include "search/MainWindowSearch.h"

#include "database/DBRecords.h"
#include "search/SearchResultViewController.h"
#include "search/SmartFolderContentSearch.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"

#include <QEvent>

#include <algorithm>
#include <utility>

namespace {

constexpr int kFieldTop = 8;
constexpr int kRightMargin = 36;
// Width of the field while no search is being edited.
constexpr int kRestingWidth = 240;
// The field never gets narrower than this, even when the side bar or menus leave less room.
constexpr int kMinimumWidth = 80;

// The row that shows a smart folder in either side bar: the one selected.
std::shared_ptr<QWNode> selectedRowOf(const DBNode *smartFolder, std::initializer_list<QWNode *> selected)
{
    // Only the rows selected are checked, so a smart folder selected in neither side bar gives
    // null.
    for (QWNode *node : selected)
        if (node && node->dbNode().get() == smartFolder)
            return node->shared_from_this();
    return nullptr;
}

} // namespace

MainWindowSearch::MainWindowSearch(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
{
    SearchRun::Host host;
    host.isDocumentsNodeSelected = [this] {
        const SideBarDataSource *source = window_.librarySideBar;
        // True when the library side bar's selection is its documents node.
        return source->selectedNode() == source->documentsNode();
    };
    host.selectDocumentsNode = [this] { window_.librarySideBar->selectNode(window_.librarySideBar->documentsNode()); };
    host.showDocumentsNode = [this] {
        // Nothing is shown when the side bar has no documents node.
        if (QWNode *documents = window_.librarySideBar->documentsNode())
            window_.showNode(*documents);
    };
    host.refill = [this] { window_.refill(); };
    run_ = std::make_unique<SearchRun>(std::move(host));

    searchTextEditor_ = new QWSearchTextEditor(QRect(), window_.titleBar);
    searchTextEditor_->setDelegate(this);
    // Resizes of the title bar reach eventFilter, which places the field again.
    window_.titleBar->installEventFilter(this);
    placeField();
    searchTextEditor_->show();
}

MainWindowSearch::~MainWindowSearch()
{
    destroySearchResultPopver();
}

void MainWindowSearch::searchSmartFolder(const std::shared_ptr<DBNode> &smartFolder)
{
    // The search reads the stored rules itself: the listing's content query
    // and predicate are the same rules, already read.
    const auto *record = dynamic_cast<const DBSmartFolder *>(smartFolder.get());
    SmartFolderData data;
    QString error;
    // A node that is not a smart-folder record, or whose rules cannot be read, starts no search.
    if (!record || !SmartFolderData::fromArchivedData(record->data(), &data, &error))
        return;
    const std::shared_ptr<QWNode> row = selectedRowOf(
        smartFolder.get(), {window_.librarySideBar->selectedNode(), window_.subSideBar->selectedNode()});
    // The rules become a content search against the current calendar, run for the selected row,
    // which may be null.
    run_->doSearchBySmartFolderNode(row, SmartFolderContentSearch::fromData(data, SmartCalendar::current()));
}

void MainWindowSearch::onNodeChange(bool emptyAlways)
{
    // The editing state is taken before the run handles the change, and the steps below go by that
    // earlier value.
    const bool editing = run_->searchTextEditoring();
    run_->onNodeChange();
    // A change in the second side bar always empties the field. A library change empties it only
    // when a search was being edited.
    if (editing || emptyAlways)
        searchTextEditor_->clear();
    if (editing) {
        run_->setSearchTextEditoring(false);
        // Leaving edit mode moves the field back to its resting place at the right.
        placeField();
    }
}

void MainWindowSearch::menuSearchClick()
{
    // The window is activated first, so the focus given to the text view lands in an active
    // window.
    searchTextEditor_->window()->activateWindow();
    searchTextEditor_->textView()->setFocus(Qt::ShortcutFocusReason);
}

// Resting, the field waits at the right end; in use it reaches from the
// side bar (or the menus, whichever ends later) to 36 points before the end.
QRect MainWindowSearch::searchEditorRect() const
{
    const QWidget *titleBar = window_.titleBar;
    const int width = titleBar ? titleBar->width() : 0;
    int left = width - kRightMargin - kRestingWidth;
    // For example, a title bar 800 wide gives a resting left of 800-36-240=524. While editing,
    // left becomes the open side bar's width, or 120 when it is folded.
    if (run_->searchTextEditoring())
        left = window_.openSideBarWidth().value_or(120);
    // The menus' right edge plus 9 wins when it ends later. Width is clamped to 80, so on a narrow
    // bar the field can run past the right margin.
    if (const QWidget *menus = window_.menus ? window_.menus() : nullptr)
        left = std::max(left, menus->geometry().right() + 9);
    return QRect(left, kFieldTop, std::max(kMinimumWidth, width - kRightMargin - left), QWSearchTextEditor::kHeight);
}

void MainWindowSearch::placeField()
{
    // The QPointer is null once the field is destroyed.
    if (searchTextEditor_)
        searchTextEditor_->setGeometry(searchEditorRect());
}

bool MainWindowSearch::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the field's parent, the title bar, place the field again.
    if (event->type() == QEvent::Resize && searchTextEditor_ && watched == searchTextEditor_->parentWidget())
        placeField();
    return QObject::eventFilter(watched, event);
}

void MainWindowSearch::createSearchResultPopver()
{
    // At most one pop-over exists at a time.
    if (searchResultVC_)
        return;
    searchResultVC_ = new SearchResultViewController(window_.window);
    // A suggestion picked in the pop-over becomes the field's current token through
    // onSearchResultValueChange.
    searchResultVC_->setOnValueChange([this](const QString &value) { onSearchResultValueChange(value); });
    const QPoint corner = searchTextEditor_->mapToGlobal(QPoint(0, 0));
    // Anchored at the field's left end in screen coordinates, 36 points wide and as tall as the
    // field.
    searchResultVC_->popUpBelow(QRect(corner, QSize(36, searchTextEditor_->height())));
}

void MainWindowSearch::destroySearchResultPopver()
{
    // deleteLater waits for the event loop, so a call from inside the pop-over's own callbacks
    // does not destroy it under them. The pointer is cleared at once, so the next create makes a
    // new one.
    if (searchResultVC_)
        searchResultVC_->deleteLater();
    searchResultVC_ = nullptr;
}

void MainWindowSearch::onSearchTextEditorSearchClick(QWSearchTextEditor *editor)
{
    // A click while suggestions are shown does nothing.
    if (searchResultVC_)
        return;
    createSearchResultPopver();
    editor->textView()->setFocus(Qt::MouseFocusReason);
    // The pop-over is asked with an empty value, since nothing has been typed yet.
    searchResultVC_->doSearchValue(QString());
}

QString MainWindowSearch::onSearchTextEditorPartValueChange(const QString &text)
{
    // Typing opens the pop-over if needed. Its returned text is the completion the editor may put
    // after the typed word.
    createSearchResultPopver();
    if (!searchTextEditor_->textView()->hasFocus())
        searchTextEditor_->textView()->setFocus(Qt::OtherFocusReason);
    return searchResultVC_->doSearchValue(text);
}

QString MainWindowSearch::onSearchTextEditorKeyUpAndDown(int key)
{
    // Without a pop-over, arrow keys return nothing, so the editor puts no value.
    return searchResultVC_ ? searchResultVC_->doMoveRecordByKeyCode(key) : QString();
}

QString MainWindowSearch::onSearchTextEditorConfirmDataType()
{
    // Empty when no pop-over is open; tokenize then keeps a word's own kind.
    return searchResultVC_ ? searchResultVC_->selectedRowDataType() : QString();
}

void MainWindowSearch::onSearchTextEditorDidChange(QWSearchTextEditor *editor)
{
    // Token changes go to the run and may change the field's width.
    run_->onSearchTextEditorDidChange(editor->searchValues());
    placeField();
}

void MainWindowSearch::onSearchTextEditorDone()
{
    destroySearchResultPopver();
}

void MainWindowSearch::onSearchTextEditorWillStart()
{
    run_->setSearchTextEditoring(true);
    placeField();
}

void MainWindowSearch::onSearchTextEditorWillEnd()
{
    // A field that still holds tokens stays in edit mode, keeping its wide frame, after it loses
    // focus.
    if (!searchTextEditor_->searchValues().isEmpty())
        return;
    run_->setSearchTextEditoring(false);
    placeField();
}

void MainWindowSearch::onSearchTextEditorExit()
{
    destroySearchResultPopver();
    run_->onSearchTextEditorExit();
}

void MainWindowSearch::onSearchResultValueChange(const QString &value)
{
    searchTextEditor_->setCurrentPartValue(value);
}
