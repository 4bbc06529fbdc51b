#pragma once

#include "controls/QWTokenEditorView.h"
#include "search/SmartFolderData.h"
#include "search/SmartRuleTables.h"

#include <QPointer>
#include <QWidget>

class QDateEdit;
class QLineEdit;
class QWImageButton;
class QWRatingView;
class QWSmartFolderView;
class SmartPopUp;
class SmartValueLists;

// One rule of the smart-folder sheet: a field pop-up, an operator pop-up,
// the value controls of the field's editor type, and "-" and "+" buttons.
// It reads a stored rule into its controls and writes them out as a rule;
// its list carries out adding, removing and changing rows.
class QWSmartRowEditor : public QWidget, public QWTokenEditorViewDelegate {
    Q_OBJECT
public:
    // `frame` in the list's widget coordinates; `lists` give the names and
    // places the pop-ups offer (kept by the list, which outlives its rows).
    QWSmartRowEditor(smartrules::EditorType type, const QRect &frame, SmartValueLists &lists, QWidget *parent);

    smartrules::EditorType editorType() const { return editorType_; }
    // The list that carries out this row's "+", "-" and field changes; none
    // leaves them undone.
    QWSmartFolderView *parnet() const { return parnet_; }
    void setParnet(QWSmartFolderView *parnet);

    // Fills the field pop-up; separators stay separators.
    void setLeftValues(const QList<smartrules::Field> &fields);
    // The title carried by the selected field; empty when none is selected.
    QString leftStringValue() const;
    // Selects the field carrying `title`; none when no field does.
    void selectFromTitle(const QString &title);
    // Fills the operator pop-up with the keys' captions ("-" a separator).
    void setCenterValues(const QStringList &operatorKeys);
    // Selects the operator `key`; an unknown one keeps the selection.
    void selectOpertionFromKeyName(const QString &key);
    // Reads a stored value (or a value list) into the value controls; a
    // value they cannot show selects their first entry.
    void setRightValues(const QVariant &value);
    // The row as stored, with its keys up to the first missing one.
    SmartRowData smartData() const;

    // The "+" and "-" of the row: the list adds a row after the last one, or
    // removes this one.
    void btnAddClick();
    void btnDeleteClick();

    void setLabelValue(qint64 label);
    void setRate(qint64 rate);
    QWidget *editResponder() const { return rightControl_; }

    int tag() const { return tag_; }
    // The position in the list: it decides the row's shading and names its
    // controls for assistive technology.
    void setTag(int tag);
    // The controls in the order Tab visits them.
    QList<QWidget *> focusChain() const;

    SmartPopUp *leftBtn() const { return leftBtn_; }
    SmartPopUp *centerBtn() const { return centerBtn_; }
    QWidget *rightControl() const { return rightControl_; }
    QWidget *otherControl() const { return otherControl_; }
    QWidget *otherControl2() const { return otherControl2_; }
    QWImageButton *btnAdd() const { return btnAdd_; }
    QWImageButton *btnDelete() const { return btnDelete_; }

    // The row's shading for its position, in the current theme.
    static QColor rowColour(int tag);

    // Token editor answers.
    std::unique_ptr<QWTokenAttachmentCell> onTokenEditorViewCellForString(
        QWTokenEditorView *view, const QString &string) override;
    void onTokenEditorViewDrawBackgroud(QWTokenEditorView *view, QPainter &painter) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The parent list's caption of an operator; none without a parent.
    QString captionOf(const QString &operatorKey) const;
    void buildFixedControls();
    void buildValueControls();
    void buildDateControls();
    void buildSizeControls();
    void buildNameControls();
    void fillLabelMenu(SmartPopUp *popUp);
    void fillCollectionMenu(SmartPopUp *popUp);
    void fillSourceMenu(SmartPopUp *popUp);
    QLineEdit *makeTextField(const QRectF &frame);
    SmartPopUp *makePopUp(const QRectF &frame);
    // Takes a frame worked out in y-up row points.
    void place(QWidget *control, const QRectF &frame) const;

    void btnChangeClick();
    void btnCenterPopUpClick();
    void applyVisibility(const QString &operatorKey);
    QString selectedOperator() const;

    void setDateValue(const QVariantMap &value);
    void setNamesValue(const QVariantMap &value);
    void selectSource(const QVariant &path);
    QVariant rightValue() const;
    QVariant dateValue() const;
    QVariant namesValue() const;

    smartrules::EditorType editorType_;
    SmartValueLists &lists_;
    QPointer<QWSmartFolderView> parnet_;
    SmartPopUp *leftBtn_ = nullptr;
    SmartPopUp *centerBtn_ = nullptr;
    QWidget *rightControl_ = nullptr;
    QWidget *otherControl_ = nullptr;
    QWidget *otherControl2_ = nullptr;
    QWImageButton *btnAdd_ = nullptr;
    QWImageButton *btnDelete_ = nullptr;
    QList<smartrules::Field> leftValues_;
    QStringList centerValues_;
    QVariant rightValues_;
    int tag_ = 0;
};
