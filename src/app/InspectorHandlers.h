#pragma once

#include "inspector/PropertyViewController.h"

#include <QObject>

class MainWindowController;
class QMenu;
class SubSideBarDataSource;

// The main window's answers to the inspector's title, flag, rating and
// folder fields: each applies to the documents selected in the document
// view, through the window's commands and document edits.
class InspectorHandlers : public QObject, public PropertyViewControllerDelegate {
    Q_OBJECT
public:
    explicit InspectorHandlers(MainWindowController &window, QObject *parent = nullptr);

    void onTitleChange(PropertyViewController *inspector, const QString &title) override;
    void onFlagChange(PropertyViewController *inspector, int flag) override;
    void onRateChange(PropertyViewController *inspector, int rate) override;
    void onFolderChange(PropertyViewController *inspector, const QVariant &folder) override;
    void onFolderNameMenu(PropertyViewController *inspector, QMenu *menu) override;

    // The folders documents may be filed in, as the second side bar lists
    // them, each item's data its folder's identifier (none for
    // "Uncategorized").
    static void fillFolderMenu(QMenu *menu, const SubSideBarDataSource &folders);

private:
    void redrawSelection();

    MainWindowController &window_;
};
