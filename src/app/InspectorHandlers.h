#pragma once

#include "inspector/PropertyViewController.h"

#include <QObject>

class MainWindowController;
class QMenu;
class QWNode;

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

    // One item per collection and folder under `root`, depth first and
    // indented by depth, carrying its record's identifier.
    static void fillFolderMenu(QMenu *menu, const QWNode *root);

private:
    void redrawSelection();

    MainWindowController &window_;
};
