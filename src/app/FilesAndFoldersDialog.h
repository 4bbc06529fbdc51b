#pragma once

#include <QFileDialog>
#include <QStringList>

class QPushButton;

// A chooser of files and folders together, several at once. Its accept
// button, under its own label, takes whatever is selected, where the
// toolkit's own Open would step into a selected folder instead. A double
// click or Return on a folder in the list still opens it, and so does a
// folder typed into the name field; nothing is taken while nothing is
// selected or named.
class FilesAndFoldersDialog : public QFileDialog {
    Q_OBJECT
public:
    FilesAndFoldersDialog(QWidget *parent, const QString &caption, const QString &acceptLabel);

    // The button that takes the selection.
    QPushButton *acceptButton() const { return accept_; }
    void accept() override;

signals:
    // The chosen files and folders, as absolute paths, as the chooser closes.
    void pathsChosen(const QStringList &paths);

private:
    void replaceAcceptButton(const QString &label);
    void updateAcceptButton();
    QString typedFolder() const;
    void openTypedFolder(const QString &folder);
    void widenDetailColumns();

    QPushButton *accept_ = nullptr;
};
