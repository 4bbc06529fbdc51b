#pragma once

#include <QString>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

// The pieces the SafeBox's panels and sheets are built of, so that each form
// looks and behaves alike: a secure field never shows or reports what it
// holds, every control has its accessible name.
namespace safeboxforms {

// A page of `width` points with a vertical layout and the given margins.
QWidget *makePage(const QString &accessibleName, int width, int margin = 20);
QLabel *addTitle(QWidget *page, const QString &text);
QLabel *addText(QWidget *page, const QString &text);
// A field in password echo mode, of limited length, without the text menu
// that would copy it.
QLineEdit *addPasswordField(QWidget *page, const QString &placeholder);
QLineEdit *addTextField(QWidget *page, const QString &placeholder);
// A line of right-aligned buttons; the last is the default.
QBoxLayout *addButtonRow(QWidget *page);
QPushButton *addButton(QBoxLayout *row, const QString &text);
// A busy bar (no range) or a determinate one.
QProgressBar *addProgress(QWidget *page, bool busy);
// The match indicator beside a verification field.
QLabel *makeMatchIndicator(QWidget *parent);
void showMatch(QLabel *indicator, int match);
// A one-line error or warning, hidden until set.
QLabel *addNotice(QWidget *page);
void setNotice(QLabel *notice, const QString &text);

} // namespace safeboxforms
