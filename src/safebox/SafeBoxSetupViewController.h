#pragma once

#include <QImage>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// The panel the document area shows on the SafeBox node while the SafeBox is
// not open: a wizard that makes the SafeBox (two pages of introduction, the
// password and its hint, progress, failure), or the login that opens it and
// announces its folder with "SafeBoxLoginSuccess".
class SafeBoxSetupViewController : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Login, Setup };
    // Where the open SafeBox's device and session go at login (the
    // application keeps them in memory only).
    using SessionRecorder = std::function<void(const QString &disk, const QVariantMap &session)>;

    static const QString kLoginSuccessNotification;

    // init (login) and initWithSetupMode (set-up).
    explicit SafeBoxSetupViewController(Mode mode = Mode::Login, QWidget *parent = nullptr);
    ~SafeBoxSetupViewController() override;

    // The image; the library's by default.
    void setImagePath(const QString &path) { imagePath_ = path; }
    void setSessionRecorder(SessionRecorder recorder) { recorder_ = std::move(recorder); }
    // The view the panel stands over, the document area: while the panel
    // shows, that view takes no keys and no clicks, so that nothing typed
    // beside the panel shows or acts on the list under it.
    void setCoveredView(QWidget *view);
    // The keyboard goes to the page's first field.
    void makeFirstResponerToInput();

    bool bSetupMode() const { return mode_ == Mode::Setup; }
    QWidget *currentPage() const;
    QSize sizeHint() const override;

    // The pages and controls, for the window that lays the panel out and for
    // tests that drive it.
    QWidget *vSetup1 = nullptr;
    QWidget *vSetup2 = nullptr;
    QWidget *vSetupSetPassword = nullptr;
    QWidget *vSetupProgressing = nullptr;
    QWidget *vSetupFailed = nullptr;
    QWidget *vLogin = nullptr;
    QLineEdit *txtPassword = nullptr;
    QLineEdit *txtVerify = nullptr;
    QLineEdit *txtHint = nullptr;
    QLabel *hintImageView = nullptr;
    QLabel *txtSetupRefusal = nullptr;
    QPushButton *btnSetPassword = nullptr;
    QLabel *txtFinished = nullptr;
    QLabel *txtFailed = nullptr;
    QLineEdit *txtLoginPassword = nullptr;
    QPushButton *btnLogin = nullptr;
    QProgressBar *loginProgressIndicator = nullptr;
    QWidget *vLoginHint = nullptr;
    // Why the SafeBox did not open, above the hint.
    QLabel *txtLoginFailure = nullptr;
    QLabel *txtLoginHint = nullptr;

    void btnNextToSetup2();
    void btnNextToSetupPassword();
    void btnCreate();
    void btnCancel();
    void btnLogin_clicked();
    void controlTextDidChange();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // The panel leaving the window forgets the password typed into it.
    void hideEvent(QHideEvent *event) override;

private:
    void buildSetupPages();
    void buildLoginPage();
    void showPage(QWidget *page);
    void onCreated(bool success, const QString &error);
    void onAttached(bool success, const QString &mountPoint, const QString &disk, const QString &error);
    void clearSetupFields();
    void cover(bool covered);

    Mode mode_;
    QString imagePath_;
    SessionRecorder recorder_;
    QStackedWidget *pages_;
    QImage bgImage_;
    QPointer<QWidget> coveredView_;
    // The session of the login under way, made from the typed password when
    // the login was sent; dropped with the reply.
    QVariantMap pendingSession_;
};
