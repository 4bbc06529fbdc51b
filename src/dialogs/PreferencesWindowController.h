#pragma once

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <functional>

class DialogsHost;
class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QVBoxLayout;
class QToolBar;
class SourceSetupViewController;
namespace platform {
struct Notification;
}

// The preferences window: one pane per topic chosen from its tool bar:
// General (theme, mail program, library location), Source (document
// sources), Flags (the colour labels' names), Formats (the kinds of
// documents the library accepts) and Advanced. What the panes change is
// stored as it changes, or, for flag names and formats, when it closes.
class PreferencesWindowController : public QDialog {
    Q_OBJECT
public:
    enum class Pane { General, Source, Flags, Formats, Advanced };

    PreferencesWindowController(DialogsHost &host, Pane first = Pane::General, QWidget *parent = nullptr);
    ~PreferencesWindowController() override;

    // A tool-bar item's action: the pane of the item's label, General
    // without an item.
    void switchViews(const QAction *sender);
    // Shows the Source pane half a second later.
    void switchToSourceView();
    void switchViewsWithTabName(const QString &name);
    void switchToPane(Pane pane);
    QString paneName(Pane pane) const;
    QString currentPaneName() const;
    // The tool bar's pane items; no item for a pane that has none.
    QList<QAction *> toolBarItems() const;
    QAction *toolBarItem(const QString &name) const { return items_.value(name); }

    // General.
    void btnSwitchThemeClick(int tag);
    void btnMailClientChange(int index);
    void menuCreateNewLibraryClick();
    void btnChooseLibrary();
    // Shows the library folder in the file manager; a failure is told.
    void pathControlDoubleClick();
    QComboBox *mailClientPopButton() const { return mailClientPopButton_; }
    int selectedThemeTag() const;
    // Where the library choices get their folder; an open panel by default.
    void setFolderChooser(std::function<QString(const QString &title, bool createAllowed)> chooser);
    // Shows a message as a sheet and, once it is dismissed, tells `then`
    // whether it was accepted (OK) or declined (Cancel, Escape); an alert by
    // default.
    void setMessagePresenter(
        std::function<void(const QString &, const QString &, std::function<void(bool accepted)> then)> presenter);

    // Flags.
    QLineEdit *flagField(int label) const;
    // Formats.
    QListWidget *formatTableView() const { return formatTableView_; }
    SourceSetupViewController *sourceSetupVC() const { return sourceSetupVC_; }

    // What a typed label name is stored as: one line, trimmed, at most 64
    // characters; empty keeps the stored name.
    static QString cleanedFlagName(const QString &typed);

protected:
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    QWidget *makeGeneralPane();
    QWidget *makeSourcePane();
    QWidget *makeFlagsPane();
    QWidget *makeFormatsPane();
    QWidget *makeAdvancedPane();
    void fillFlags();
    // The other label whose name, as its field now reads, is `name` (letter
    // case aside); 0 for none. Two labels never share a name: the menus and
    // the flag board tell them apart by it.
    int labelNamed(const QString &name, int besides) const;
    // A name typed for `label` that another label has is refused, and said;
    // false then.
    bool acceptFlagName(int label);
    // True when a field held such a name: it is refused and the Flags pane
    // shown, and the window stays open.
    bool refuseTakenFlagNamesAtClose();
    // The name `label` is stored under once the window closes; empty when
    // it keeps the one stored.
    QString flagNameToStore(int label) const;
    void fillFormats();
    void onFormatListViewCellCheckChange(const platform::Notification &notification);
    void fillMailClients();
    // Stores `library` as the one the next start opens and offers the
    // restart; nothing for the library open now.
    void changeLibrary(const QString &library, bool firstRun);
    static bool isOpenLibrary(const QString &library);
    // `declined` runs when the user keeps this run going.
    void offerRelaunch(std::function<void()> declined);
    void showLibraryPath();
    void saveOnClose();
    QString chooseFolder(const QString &title, bool createAllowed);

    DialogsHost &host_;
    QToolBar *toolBarControl_ = nullptr;
    QVBoxLayout *paneHolder_ = nullptr;
    QList<QWidget *> paneViews_;
    int currentPane_ = -1;
    QHash<QString, QAction *> items_;
    QStringList paneNames_;
    QButtonGroup *themeMaxtrix_ = nullptr;
    QComboBox *mailClientPopButton_ = nullptr;
    QLabel *libraryPath_ = nullptr;
    QWidget *viewSource_ = nullptr;
    SourceSetupViewController *sourceSetupVC_ = nullptr;
    QHash<int, QLineEdit *> flagFields_;
    // The names the fields held last without another label's name.
    QHash<int, QString> acceptedFlagNames_;
    QLabel *flagNameTaken_ = nullptr;
    bool flagsFilled_ = false;
    QListWidget *formatTableView_ = nullptr;
    bool formatsShown_ = false;
    // The kinds' IDs the library turns away, as the Formats list changes them.
    QStringList unSupportKindIDS_;
    bool saved_ = false;
    std::function<QString(const QString &, bool)> chooser_;
    std::function<void(const QString &, const QString &, std::function<void(bool)>)> presenter_;
};
