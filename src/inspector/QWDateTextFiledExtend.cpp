/*
 * Edits a date in place: the field draws its date as text and, on a click, Return or a click key,
 * shows a borderless date picker over itself. The picker keeps the date it started from and ends
 * an edit on Return, Enter, Escape or focus loss. It posts a notification carrying itself, whether
 * the edit is a change, and the date in UTC. Each field hears every picker's notification, keeps
 * only its own, hides the picker and hands the notification on to its delegate with itself added.
 * A field showing no date, read-only or disabled takes no edit.
 */
#include "inspector/QWDateTextFiledExtend.h"

#include "inspector/InspectorStyle.h"
#include "inspector/InspectorValues.h"
#include "platform/foundation/NotificationCenter.h"

#include <QKeyEvent>
#include <QLocale>
#include <QPainter>

const QString QWDatePicker::kResignNotification = QStringLiteral("QWDatePickerResignFirstResponder");

QWDatePicker::QWDatePicker(QWidget *parent)
    : QDateTimeEdit(parent)
{
    setFrame(false);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setDisplayFormat(inspector::shortDateTimeFormat());
    setTimeSpec(Qt::LocalTime);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setAutoFillBackground(false);
}

void QWDatePicker::setStartDate(const QDateTime &date)
{
    startDate_ = date;
    // The picker shows local time, while the stored start keeps the value as given, for Escape to
    // restore.
    setDateTime(date.toLocalTime());
}

void QWDatePicker::beginEditing()
{
    // The date shown now becomes the one Escape returns to, and the edit counts as a change unless
    // Escape ends it.
    startDate_ = dateTime();
    isChange_ = true;
    editing_ = true;
}

void QWDatePicker::selectFirstSection()
{
    setCurrentSectionIndex(0);
    setSelectedSection(currentSection());
}

void QWDatePicker::focusInEvent(QFocusEvent *event)
{
    // Gaining focus sets the change flag again, so an edit that ends by losing focus reports a
    // change.
    isChange_ = true;
    QDateTimeEdit::focusInEvent(event);
}

void QWDatePicker::focusOutEvent(QFocusEvent *event)
{
    QDateTimeEdit::focusOutEvent(event);
    endEditing();
}

void QWDatePicker::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        isChange_ = true;
        break;
    case Qt::Key_Escape:
        // Escape puts back the start date and reports no change, though the notification still
        // carries that date.
        isChange_ = false;
        setDateTime(startDate_.toLocalTime());
        break;
    default:
        // Any other key edits the date and leaves the edit open.
        QDateTimeEdit::keyPressEvent(event);
        return;
    }
    endEditing();
}

// Every end of an edit is announced once, whichever way it came.
void QWDatePicker::endEditing()
{
    // A second end, such as the focus loss that follows hiding after Return, finds editing_
    // already false and posts nothing.
    if (!editing_)
        return;
    editing_ = false;
    QVariantMap info;
    info.insert(QStringLiteral("Object"), QVariant::fromValue<QObject *>(this));
    info.insert(QStringLiteral("IsChange"), isChange_);
    // DateValue is left out when the typed date is invalid, so a receiver must handle its absence;
    // otherwise it is always in UTC.
    if (dateTime().isValid())
        info.insert(QStringLiteral("DateValue"), dateTime().toUTC());
    isChange_ = false;
    update();
    platform::NotificationCenter::defaultCenter().post(kResignNotification, info);
}

QWDateTextFiledExtend::QWDateTextFiledExtend(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    controls::installAccessibility();
    if (frame.isValid())
        setGeometry(frame);
    setFocusPolicy(Qt::StrongFocus);
    textStyle_ = inspectorstyle::value();
    picker_ = new QWDatePicker(this);
    picker_->setFont(textStyle_.font);
    picker_->setGeometry(editTextFiledRect().translated(0, 1));
    picker_->hide();
    // Every picker posts under the same name, so the handler filters on the sender.
    platform::NotificationCenter::defaultCenter().observe(this, QWDatePicker::kResignNotification,
        [this](const platform::Notification &notice) { onQWDatePickerResignFirstResponder(notice.object.toMap()); });
}

void QWDateTextFiledExtend::setDate(const std::optional<QDateTime> &date)
{
    // No date and an invalid date both show the nil text and make the field take no input; the
    // picker keeps its previous date.
    showsNil_ = !date || !date->isValid();
    if (showsNil_) {
        dateStringValue_ = nilValueString_;
    } else {
        picker_->setStartDate(*date);
        dateStringValue_ = inspector::dateTimeText(*date);
    }
    setAccessibleName(dateStringValue_);
    update();
}

QDateTime QWDateTextFiledExtend::date() const
{
    // The picker's value in UTC, which setDate updates only for a valid date.
    return picker_->dateTime().toUTC();
}

void QWDateTextFiledExtend::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    setCursor(Qt::ArrowCursor);
    update();
}

void QWDateTextFiledExtend::setTextStyle(const TextStyle &style)
{
    textStyle_ = style;
    picker_->setFont(style.font);
    update();
}

bool QWDateTextFiledExtend::takesInput() const
{
    return isEnabled() && !readOnly_ && !showsNil_;
}

void QWDateTextFiledExtend::beginEditing()
{
    if (!takesInput() || editing_)
        return;
    editing_ = true;
    picker_->beginEditing();
    // The picker sits just inside the field's edit rectangle, 6 points short of its right edge.
    picker_->setGeometry(editTextFiledRect().adjusted(2, 1, -6, 1));
    picker_->show();
    picker_->setFocus(Qt::MouseFocusReason);
    // Otherwise the caret stands before the first digit and every typed one
    // makes the date invalid, so that nothing typed is taken.
    picker_->selectFirstSection();
    update();
}

void QWDateTextFiledExtend::onQWDatePickerResignFirstResponder(const QVariantMap &info)
{
    if (info.value(QStringLiteral("Object")).value<QObject *>() != picker_)
        return;
    editing_ = false;
    // Checked before hiding, which takes focus from the picker: only an edit ended while the
    // picker held the keyboard hands focus back to the field, so Tab goes on from there.
    const bool keyboardWasHere = picker_->hasFocus();
    picker_->hide();
    if (keyboardWasHere)
        setFocus(Qt::OtherFocusReason);
    update();
    QVariantMap change = info;
    // Self tells the delegate which field changed; the other keys come from the picker's
    // notification.
    change.insert(QStringLiteral("Self"), QVariant::fromValue<QObject *>(this));
    if (auto *delegate = delegate_.get())
        delegate->onDateTextFiledExtendChange(change);
}

void QWDateTextFiledExtend::paintEvent(QPaintEvent *)
{
    // A disabled field draws nothing at all, not even its text.
    if (!isEnabled())
        return;
    QPainter painter(this);
    if (editing_ || (isMouseIn_ && takesInput())) {
        const inspectorstyle::Colours colours = inspectorstyle::colours();
        const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        painter.fillRect(box, colours.hoverBox);
        painter.setPen(colours.hoverBoxEdge);
        painter.drawRect(box);
    }
    // The text is hidden while the picker is visible, since the picker stands over it.
    if (!picker_->isVisible())
        drawStyledText(painter, QRectF(4, 2, width() - 4, 18), dateStringValue_, textStyle_);
}

void QWDateTextFiledExtend::mousePressEvent(QMouseEvent *)
{
    beginEditing();
}

void QWDateTextFiledExtend::keyPressEvent(QKeyEvent *event)
{
    if (controls::isClickKey(event) || event->key() == Qt::Key_Return)
        beginEditing();
    else
        QWidget::keyPressEvent(event);
}

void QWDateTextFiledExtend::enterEvent(QEnterEvent *)
{
    // A field that takes no input gets no hover box and no text cursor.
    if (!takesInput())
        return;
    isMouseIn_ = true;
    setCursor(Qt::IBeamCursor);
    update();
}

void QWDateTextFiledExtend::leaveEvent(QEvent *)
{
    isMouseIn_ = false;
    unsetCursor();
    update();
}
