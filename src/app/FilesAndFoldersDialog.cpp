#include "app/FilesAndFoldersDialog.h"

#include "controls/ChooserColumns.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

FilesAndFoldersDialog::FilesAndFoldersDialog(QWidget *parent, const QString &caption, const QString &acceptLabel)
    : QFileDialog(parent, caption)
{
    // Only the toolkit's own widgets let the accept button be replaced.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    replaceAcceptButton(acceptLabel);
    if (auto *list = findChild<QListView *>(QStringLiteral("listView")); list && list->selectionModel())
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FilesAndFoldersDialog::updateAcceptButton);
    if (auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, this, &FilesAndFoldersDialog::updateAcceptButton);
    connect(this, &QFileDialog::directoryEntered, this, &FilesAndFoldersDialog::updateAcceptButton);
    updateAcceptButton();
    widenDetailColumns();
    // The toolkit's first size leaves the detail list no room for the date.
    resize(std::max(width(), 820), std::max(height(), 500));
}

// The toolkit sizes the detail list's columns to the bare width of sample
// texts, without the cells' margins, so sizes and kinds lose their ends.
void FilesAndFoldersDialog::widenDetailColumns()
{
    auto *tree = findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!tree)
        return;
    const QFontMetrics metrics(tree->font());
    const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1) + 16;
    const std::pair<int, const char *> widest[] = {{1, "999.99 bytes"}, {2, "Folder Folder"}, {3, "10/29/81 02:02 PM"}};
    for (const auto &[column, sample] : widest)
        tree->header()->resizeSection(column,
            std::max(tree->header()->sectionSize(column), metrics.horizontalAdvance(QLatin1String(sample)) + margins));
    choosercolumns::fitDetailColumns(this);
}

// The toolkit's Open enables itself, names itself and answers by what it
// makes of the selection, a selected folder being one to step into; the
// button that stands in its place takes the selection as it is.
void FilesAndFoldersDialog::replaceAcceptButton(const QString &label)
{
    auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (!buttons)
        return;
    if (QPushButton *open = buttons->button(QDialogButtonBox::Open)) {
        buttons->removeButton(open);
        delete open;
    }
    accept_ = buttons->addButton(label, QDialogButtonBox::AcceptRole);
    accept_->setObjectName(QStringLiteral("acceptButton"));
    accept_->setAccessibleName(label);
    accept_->setDefault(true);
}

void FilesAndFoldersDialog::updateAcceptButton()
{
    if (accept_)
        accept_->setEnabled(!selectedFiles().isEmpty());
}

// A folder named in the name field, typed there: a folder chosen in the
// list leaves the field alone. Nothing for names of files, for several
// names and for an empty field.
QString FilesAndFoldersDialog::typedFolder() const
{
    const auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QString typed = name ? name->text().trimmed() : QString();
    if (typed.isEmpty() || typed.startsWith(u'"'))
        return {};
    if (typed == u'~' || typed.startsWith(QStringLiteral("~/")))
        typed.replace(0, 1, QDir::homePath());
    const QFileInfo folder(directory().absoluteFilePath(typed));
    return folder.isDir() ? folder.absoluteFilePath() : QString();
}

// The toolkit selects in the list whatever the name field names, even
// outside the folder shown: the emptied field names the opened folder
// itself, which would then be taken whole by the next Return or Import.
// Nothing is selected in the folder just opened, and the field's
// completions of the typed path go with it.
void FilesAndFoldersDialog::openTypedFolder(const QString &folder)
{
    setDirectory(folder);
    auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (name) {
        name->clear();
        if (QCompleter *completer = name->completer())
            completer->popup()->hide();
    }
    if (auto *list = findChild<QListView *>(QStringLiteral("listView")); list && list->selectionModel())
        list->selectionModel()->clearSelection();
    updateAcceptButton();
}

void FilesAndFoldersDialog::accept()
{
    // A typed folder is opened, as in every chooser: Return after a path
    // goes there instead of taking the folder whole.
    if (const QString folder = typedFolder(); !folder.isEmpty()) {
        openTypedFolder(folder);
        return;
    }
    const QStringList paths = selectedFiles();
    if (paths.isEmpty())
        return;
    for (const QString &path : paths) {
        if (!QFileInfo::exists(path)) {
            // A mistyped name: said, and the chooser stays for another try.
            QMessageBox::warning(this, windowTitle(),
                platform::format(platform::localized(QStringLiteral("\"%@\" was not found.")), path));
            return;
        }
    }
    emit pathsChosen(paths);
    QDialog::accept();
}
