/*
 * Builds the SafeBox sheets' pages from small widget helpers: makePage gives a fixed-width widget
 * with a vertical layout, and each add helper appends a label, field, progress bar or button row
 * to that layout in call order. The helpers fetch the layout back by cast, so pages must come from
 * makePage. The match indicator and the notice start hidden; showMatch and setNotice show them
 * when there is something to show.
 */
#include "safebox/SafeBoxForms.h"

#include "platform/foundation/Bundle.h"
#include "safebox/SafeBoxPasswordCheck.h"
#include "support/ImageUtilities.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace safeboxforms {

namespace {

QVBoxLayout *layoutOf(QWidget *page)
{
    // The static cast holds only for pages made by makePage, whose layout is a QVBoxLayout.
    return static_cast<QVBoxLayout *>(page->layout());
}

QLineEdit *addField(QWidget *page, const QString &placeholder)
{
    auto *field = new QLineEdit(page);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    // The cap sits one character past the maximum, so an overlong entry can still be typed instead
    // of being cut to a valid length.
    field->setMaxLength(safeboxpassword::kMaximumLength + 1);
    layoutOf(page)->addWidget(field);
    return field;
}

// The pictures at the pixels of a device of ratio 2 as well.
QPixmap bundlePixmap(const QString &name)
{
    // A 32-pixel image at ratio 2 draws at 16 points, the indicator's size; without an "@2x" file
    // the plain image is used.
    QImage image = CGImageFromBundle(name + QStringLiteral("@2x.png"));
    if (!image.isNull()) {
        image.setDevicePixelRatio(2);
        return QPixmap::fromImage(image);
    }
    return QPixmap::fromImage(CGImageFromBundle(name + QStringLiteral(".png")));
}

} // namespace

QWidget *makePage(const QString &accessibleName, int width, int margin)
{
    auto *page = new QWidget;
    page->setAccessibleName(accessibleName);
    page->setFixedWidth(width);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(10);
    return page;
}

QLabel *addTitle(QWidget *page, const QString &text)
{
    QLabel *label = addText(page, text);
    QFont font = label->font();
    // For example, a 13-point font becomes 17.55 points.
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel *addText(QWidget *page, const QString &text)
{
    auto *label = new QLabel(text, page);
    label->setWordWrap(true);
    // Plain text, so characters that look like markup show as typed.
    label->setTextFormat(Qt::PlainText);
    layoutOf(page)->addWidget(label);
    return label;
}

QLineEdit *addPasswordField(QWidget *page, const QString &placeholder)
{
    QLineEdit *field = addField(page, placeholder);
    field->setEchoMode(QLineEdit::Password);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}

QLineEdit *addTextField(QWidget *page, const QString &placeholder)
{
    return addField(page, placeholder);
}

QBoxLayout *addButtonRow(QWidget *page)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The page's stretch pushes the row to the bottom, and the row's own stretch pushes its
    // buttons to the right.
    layoutOf(page)->addStretch(1);
    layoutOf(page)->addLayout(row);
    return row;
}

QPushButton *addButton(QBoxLayout *row, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setAccessibleName(text);
    // Without this, Return in a field could press the focused button.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

QProgressBar *addProgress(QWidget *page, bool busy)
{
    auto *bar = new QProgressBar(page);
    bar->setTextVisible(false);
    bar->setAccessibleName(platform::localized(QStringLiteral("Progress")));
    if (busy)
        bar->setRange(0, 0);
    layoutOf(page)->addWidget(bar);
    return bar;
}

QLabel *makeMatchIndicator(QWidget *parent)
{
    auto *indicator = new QLabel(parent);
    indicator->setFixedSize(16, 16);
    indicator->hide();
    return indicator;
}

void showMatch(QLabel *indicator, int match)
{
    const auto shown = safeboxpassword::Match(match);
    indicator->setVisible(shown != safeboxpassword::Match::Hidden);
    // A Hidden match keeps the previous picture and name but hides them.
    if (shown == safeboxpassword::Match::Hidden)
        return;
    const bool correct = shown == safeboxpassword::Match::Correct;
    indicator->setPixmap(
        bundlePixmap(correct ? QStringLiteral("safebox_correct") : QStringLiteral("safebox_incorrect")));
    indicator->setAccessibleName(correct ? platform::localized(QStringLiteral("The passwords match"))
                                         : platform::localized(QStringLiteral("The passwords differ")));
}

QLabel *addNotice(QWidget *page)
{
    QLabel *notice = addText(page, {});
    notice->setStyleSheet(QStringLiteral("color: #E05A47;"));
    notice->hide();
    return notice;
}

void setNotice(QLabel *notice, const QString &text)
{
    notice->setText(text);
    notice->setAccessibleName(text);
    // Empty text hides the notice, so a hidden notice takes no room in the layout.
    notice->setVisible(!text.isEmpty());
}

} // namespace safeboxforms
