#pragma once

#include <QDialog>

#include <functional>

class DialogsHost;
class QLabel;

// The window shown at start when the library folder is missing or cannot be
// used: the user chooses an existing library or names the folder a new one
// is made in. The choice is stored; the start reads it again afterwards.
class NotFoundDataBaseWindowController : public QDialog {
    Q_OBJECT
public:
    enum ResultCode { NewLibrary = 1, ExistingLibrary = 2 };

    explicit NotFoundDataBaseWindowController(DialogsHost &host, QWidget *parent = nullptr);
    // The same, asking to choose again a library that cannot be opened.
    static NotFoundDataBaseWindowController *initDontAccess(DialogsHost &host, QWidget *parent = nullptr);

    // Where the two choices get their folder; an open panel by default.
    // Empty: the user cancelled.
    void setFolderChooser(std::function<QString(const QString &title, bool createAllowed)> chooser);
    // Shows the refusal of a folder that is no library; an alert by default.
    void setRefusalPresenter(std::function<void(const QString &message, const QString &detail)> presenter);

    void btnChooseLibrary();
    void btnCreateNewLibrary();
    int resultCode() const { return resultCode_; }
    QString hint() const;

private:
    QString chooseFolder(const QString &title, bool createAllowed);

    DialogsHost &host_;
    int resultCode_ = NewLibrary;
    QLabel *txtTitle_ = nullptr;
    QLabel *txtHint_ = nullptr;
    std::function<QString(const QString &, bool)> chooser_;
    std::function<void(const QString &, const QString &)> refusal_;
};
