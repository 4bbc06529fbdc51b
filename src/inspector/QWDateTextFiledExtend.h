#pragma once

#include "controls/ControlSupport.h"
#include "theme/TextStyle.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QVariantMap>
#include <QWidget>

#include <optional>

// The frameless in-place date editor of a date field. When it loses the
// focus it posts "QWDatePickerResignFirstResponder" with a dictionary:
// "Object" (the picker), "IsChange" (whether the edit counts) and
// "DateValue". Return and Enter confirm; Escape puts back the date it
// started with and does not count.
class QWDatePicker : public QDateTimeEdit {
    Q_OBJECT
public:
    static const QString kResignNotification;

    explicit QWDatePicker(QWidget *parent = nullptr);
    bool isChange() const { return isChange_; }
    // Shows `date`; an Escape in the next edit returns to it.
    void setStartDate(const QDateTime &date);
    // An edit begins from the date shown; its end is announced once.
    void beginEditing();
    // Selects the first part of the date, so that typed digits replace it.
    void selectFirstSection();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void endEditing();

    bool isChange_ = false;
    bool editing_ = false;
    QDateTime startDate_;
};

// What a date field tells its owner.
class QWDateTextFiledExtendDelegate {
public:
    virtual ~QWDateTextFiledExtendDelegate() = default;
    // An edit ended: the picker's dictionary plus "Self", the field.
    virtual void onDateTextFiledExtendChange(const QVariantMap &) { }
};

// A drawn date that turns, on a click, into an in-place picker.
class QWDateTextFiledExtend : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    explicit QWDateTextFiledExtend(const QRect &frame = QRect(), QWidget *parent = nullptr);

    // No date shows the nil text; the picker keeps its date.
    void setDate(const std::optional<QDateTime> &date);
    // The picker's date, in UTC.
    QDateTime date() const;
    bool showsNilValue() const { return showsNil_; }
    QString dateStringValue() const { return dateStringValue_; }
    QString nilValueString() const { return nilValueString_; }
    void setNilValueString(const QString &text) { nilValueString_ = text; }
    // A read-only field shows its date but never opens the picker.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }
    bool editing() const { return editing_; }
    QWDatePicker *editTextFiled() const { return picker_; }
    QRect editTextFiledRect() const { return QRect(2, 2, width(), 20); }
    void setTextStyle(const TextStyle &style);
    template<class Owner> void setDelegate(Owner *owner) { delegate_.reset(owner); }
    // Opens the picker, as a click does.
    void beginEditing();

    QAccessible::Role accessibleRole() const override { return QAccessible::EditableText; }
    QString accessibleTitle() const override { return dateStringValue_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool takesInput() const;
    void onQWDatePickerResignFirstResponder(const QVariantMap &info);

    QWDatePicker *picker_ = nullptr;
    QString dateStringValue_;
    QString nilValueString_;
    TextStyle textStyle_;
    bool showsNil_ = true;
    bool isMouseIn_ = false;
    bool editing_ = false;
    bool readOnly_ = false;
    controls::DelegatePointer<QWDateTextFiledExtendDelegate> delegate_;
};
