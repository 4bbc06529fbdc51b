/*
 * Builds the dialog shown after a saved import, reporting how many files came in, which could not
 * and why, and which were renamed. Both pages are built at once. The one currentPage returns is
 * laid out and the other hidden, and the renamed list goes onto the shown page above its footer.
 * Each page's footer has a "Don't show again" box that writes the hint setting and an OK button
 * that closes the dialog, which then deletes itself. A double-click in the failed-files table
 * refits its columns to the chosen rows.
 */
#include "importing/ImportHintWindowController.h"

#include "importing/ImportTexts.h"
#include "importing/ImportingSettings.h"
#include "importing/RequestCompletion.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/LocalizedCount.h"
#include "platform/foundation/StringFormat.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using platform::localized;

namespace {

// Floor and padding in pixels for the double-click column fit.
constexpr int kMinimumColumnWidth = 10;
constexpr int kTextPadding = 10;
// The table's frame and a vertical scroll bar beside its columns.
constexpr int kTableRoom = 32;
// Bounds for both tables' minimum width: for example, a header length of 300 plus 32 clamps up to
// 480, 600 plus 32 stays 632, and 900 plus 32 clamps down to 860.
constexpr int kMinimumTableWidth = 480;
constexpr int kMaximumTableWidth = 860;
constexpr int kMinimumTableHeight = 200;

} // namespace

// Delete-on-close lets the coordinator's QPointer clear once the user closes the hint. The whole
// UI is built here, so the lists must be final when constructed.
ImportHintWindowController::ImportHintWindowController(const QStringList &pathValues, qint64 sussCount, QWidget *parent,
    const QStringList &reasons, const Renamed &renamed)
    : QDialog(parent)
    , pathValues_(pathValues)
    , reasons_(reasons)
    , sussCount_(sussCount)
    , renamed_(renamed)
{
    setObjectName(QStringLiteral("ImportHintWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    awakeFromNib();
}

// The hidden page stays a child of the dialog but never enters its layout.
void ImportHintWindowController::awakeFromNib()
{
    firstView_ = makeFirstView();
    secondView_ = makeSecondView();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *page = currentPage();
    (page == firstView_ ? secondView_ : firstView_)->hide();
    layout->addWidget(page);
    // Above the page's buttons.
    if (!renamed_.paths.isEmpty())
        static_cast<QVBoxLayout *>(page->layout())->insertWidget(page->layout()->count() - 1, makeRenamedList(page));
    // The count-only page has an empty title and a fixed size; the failed-files page is titled and
    // resizable with a grip.
    if (page == secondView_) {
        setWindowTitle(QString());
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    } else {
        setWindowTitle(localized(QStringLiteral("Import")));
        setSizeGripEnabled(true);
    }
}

QWidget *ImportHintWindowController::makeFirstView()
{
    auto *page = new QWidget(this);
    importHintTextFiled_ = new QLabel(page);
    importHintTextFiled_->setWordWrap(true);
    // The singular format is chosen by the number of failed files, and both counts take the
    // File/Files nouns.
    importHintTextFiled_->setText(platform::format(pathValues_.size() == 1
            ? platform::localized(QStringLiteral("%@ imported. This file could not be imported:"))
            : importtexts::localizedFormat(QStringLiteral("Could not be Import..."),
                QStringLiteral("%@ imported. These %@ could not be imported:")),
        importtexts::countWithNoun(sussCount_, QStringLiteral("File"), QStringLiteral("Files")),
        importtexts::countWithNoun(pathValues_.size(), QStringLiteral("File"), QStringLiteral("Files"))));
    // One row per failed path; OK is the default here only when such paths exist.
    tableView_ = new QTableWidget(int(pathValues_.size()), 2, page);
    fillTable();
    connect(tableView_, &QTableWidget::itemDoubleClicked, this, [this] { tableViewDoubleAction(); });
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(importHintTextFiled_);
    layout->addWidget(tableView_, 1);
    layout->addWidget(makeFooter(page, !pathValues_.isEmpty()));
    // Wide enough for a name and its reason side by side, up to a width
    // that still fits a small screen.
    tableView_->setMinimumSize(
        std::clamp(tableView_->horizontalHeader()->length() + kTableRoom, kMinimumTableWidth, kMaximumTableWidth),
        kMinimumTableHeight);
    return page;
}

// A row names the file and says why it was left out; the whole path, which
// may be long, shows on hover, so the columns can fit what they hold.
void ImportHintWindowController::fillTable()
{
    // The Name header item carries kPathColumn under Qt::UserRole, and each file item carries its
    // full path under the same role.
    auto *name = new QTableWidgetItem(localized(QStringLiteral("Name")));
    name->setData(Qt::UserRole, kPathColumn);
    tableView_->setHorizontalHeaderItem(0, name);
    tableView_->setHorizontalHeaderItem(1, new QTableWidgetItem(localized(QStringLiteral("Reason"))));
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setWordWrap(false);
    tableView_->verticalHeader()->hide();
    for (int row = 0; row < pathValues_.size(); ++row) {
        const QString &path = pathValues_.at(row);
        const QString fileName = QFileInfo(path).fileName();
        // A path with no file-name part, such as one ending in a slash, shows whole instead of as
        // an empty cell.
        auto *file = new QTableWidgetItem(fileName.isEmpty() ? path : fileName);
        file->setToolTip(path);
        file->setData(Qt::UserRole, path);
        tableView_->setItem(row, 0, file);
        // value() yields an empty string past the end, so a row without a matching reason gets the
        // generic text.
        const QString reason = reasons_.value(row);
        auto *why
            = new QTableWidgetItem(reason.isEmpty() ? localized(QStringLiteral("It could not be imported.")) : reason);
        why->setToolTip(path);
        tableView_->setItem(row, 1, why);
    }
    // Columns are fitted to their text first; only then does the last one stretch into the
    // remaining width.
    tableView_->resizeColumnsToContents();
    tableView_->horizontalHeader()->setStretchLastSection(true);
}

QWidget *ImportHintWindowController::makeSecondView()
{
    auto *page = new QWidget(this);
    importHintTextFiled2_ = new QLabel(page);
    // The nouns differ from the first page's, and the singular format has no space before its
    // verb, so one is appended to the count.
    const QString count = importtexts::countWithNoun(sussCount_, QStringLiteral("FileStr"), QStringLiteral("FilesStr"));
    importHintTextFiled2_->setText(sussCount_ == 1
            ? platform::format(importtexts::localizedFormat(
                                   QStringLiteral("Has been imported..."), QStringLiteral("%@has been imported.")),
                count + QLatin1Char(' '))
            : platform::format(platform::localized(QStringLiteral("%@ have been imported.")), count));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(importHintTextFiled2_);
    // Default exactly when there are no failed paths, the reverse of the first page.
    layout->addWidget(makeFooter(page, pathValues_.isEmpty()));
    return page;
}

// A file dropped again the same day comes in as "name_1": the list names
// each such file and the name it has in the library.
QWidget *ImportHintWindowController::makeRenamedList(QWidget *page)
{
    // The heading's singular or plural text follows the number of renamed paths.
    auto *list = new QWidget(page);
    auto *text = new QLabel(platform::localizedCount(renamed_.paths.size(),
                                QStringLiteral("This file came in under another name, since the library already held "
                                               "a file of that name:"),
                                QStringLiteral("These files came in under other names, since the library already "
                                               "held files of those names:")),
        list);
    text->setWordWrap(true);
    renamedTableView_ = new QTableWidget(int(renamed_.paths.size()), 2, list);
    renamedTableView_->setAccessibleName(localized(QStringLiteral("Files imported under another name")));
    renamedTableView_->setHorizontalHeaderLabels(
        {localized(QStringLiteral("Name")), localized(QStringLiteral("Imported as"))});
    renamedTableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    renamedTableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    renamedTableView_->setWordWrap(false);
    renamedTableView_->verticalHeader()->hide();
    // Names are paired with paths by row; a missing name leaves its cell empty.
    for (int row = 0; row < renamed_.paths.size(); ++row) {
        const QString &path = renamed_.paths.at(row);
        auto *file = new QTableWidgetItem(QFileInfo(path).fileName());
        file->setToolTip(path);
        renamedTableView_->setItem(row, 0, file);
        renamedTableView_->setItem(row, 1, new QTableWidgetItem(renamed_.names.value(row)));
    }
    renamedTableView_->resizeColumnsToContents();
    renamedTableView_->horizontalHeader()->setStretchLastSection(true);
    // Same width clamp as the failed-files table, with no minimum height, so the list takes what
    // the page leaves.
    renamedTableView_->setMinimumWidth(std::clamp(
        renamedTableView_->horizontalHeader()->length() + kTableRoom, kMinimumTableWidth, kMaximumTableWidth));
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);
    layout->addWidget(renamedTableView_, 1);
    return list;
}

// Return takes the OK of the page shown: a default button on the hidden
// page would leave Return without one.
QWidget *ImportHintWindowController::makeFooter(QWidget *page, bool shown)
{
    // The box starts from the declined setting; toggling it stores the opposite as the show
    // setting.
    auto *footer = new QWidget(page);
    auto *check = new QCheckBox(localized(QStringLiteral("Don't show again")), footer);
    check->setChecked(ImportingSettings::importedHintDeclined());
    connect(check, &QCheckBox::toggled, this, &ImportHintWindowController::checkBoxChange);
    auto *ok = new QPushButton(localized(QStringLiteral("OK")), footer);
    ok->setDefault(shown);
    connect(ok, &QPushButton::clicked, this, &ImportHintWindowController::btnOKClick);
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(check);
    layout->addStretch(1);
    layout->addWidget(ok);
    return footer;
}

// Closing deletes the dialog through WA_DeleteOnClose.
void ImportHintWindowController::btnOKClick()
{
    close();
}

void ImportHintWindowController::checkBoxChange(bool checked)
{
    ImportingSettings::setShowImportedHint(!checked);
}

// Only selected rows are measured, or every row when none is selected. Each column gets its widest
// text plus padding, but at least 10: texts of 120 and 80 pixels give 130.
void ImportHintWindowController::tableViewDoubleAction()
{
    QList<int> rows;
    for (const QModelIndex &index : tableView_->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty())
        for (int row = 0; row < tableView_->rowCount(); ++row)
            rows.append(row);
    for (int column = 0; column < tableView_->columnCount(); ++column) {
        int width = kMinimumColumnWidth;
        for (int row : std::as_const(rows)) {
            const QTableWidgetItem *item = tableView_->item(row, column);
            if (!item)
                continue;
            const QFontMetrics metrics(item->font());
            width = std::max(width, metrics.horizontalAdvance(item->text()) + kTextPadding);
        }
        tableView_->setColumnWidth(column, width);
    }
}
