#pragma once

#include "SafeBoxTestSupport.h"

#include <QString>
#include <QVariantMap>

class QLineEdit;
class QMessageBox;
class QWidget;

namespace safeboxtest {

// The SafeBox's image made, the bundle's pictures at hand, and the widgets
// of a test deleted when it ends.
class SafeBoxWidgetTest : public SafeBoxFixture {
protected:
    void SetUp() override;
    // Logs in through a login panel; the device and the session it recorded.
    struct Login {
        QString mountPoint;
        QString disk;
        QVariantMap session;
    };
    Login logIn(const QString &password = QString::fromLatin1(kPassword));
};

void typeInto(QLineEdit *field, const QString &text);
// The message box open over `parent`'s window, when one is.
QMessageBox *openAlert();

} // namespace safeboxtest
