#pragma once

#include "controls/ControlSupport.h"
#include "search/SmartFolderData.h"
#include "search/SmartRuleTables.h"
#include "search/SmartValueLists.h"

#include <QList>
#include <QWidget>

class QWSmartRowEditor;

// What the rule list tells its owner.
class QWSmartFolderViewDelegate {
public:
    virtual ~QWSmartFolderViewDelegate() = default;
    // The list is `height` points high now, `delta` more than before.
    virtual void updateSmartFolderViewHeightAddHeight(qreal /*height*/, qreal /*delta*/) { }
};

// The list of rule rows in the smart-folder sheet: it adds, replaces and
// removes rows, stacks them from the top, grows and shrinks with their
// number and tells its owner, and converts its rows to and from the
// stored rules.
class QWSmartFolderView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultRowMaxValue = 20;

    explicit QWSmartFolderView(const QRect &frame = {}, QWidget *parent = nullptr);
    ~QWSmartFolderView() override;

    // Appends a row of `type` for the field `title`, filled as a new rule.
    QWSmartRowEditor *addRowByType(smartrules::EditorType type, const QString &title);
    // The "+" of a row: a row of the field after the last row's, until the
    // list holds its maximum.
    void add(QWSmartRowEditor *requester);
    // The "-" of a row: removes it while others remain.
    void deleteRow(QWSmartRowEditor *row);
    // A row's field changed: a row of the new field's type takes its place.
    void changeRowFromTitle(const QString &title, QWSmartRowEditor *row);

    SmartFolderData smartData() const;
    // Appends the stored rows (up to the maximum), each as stored; a value
    // a row cannot show selects its first entry.
    void setSmartData(const SmartFolderData &data);

    const QList<QWSmartRowEditor *> &rowEditors() const { return rowEditors_; }
    // The caption of every operator key, as the rows' operator pop-ups show it.
    const QHash<QString, QString> &centerValueDic() const { return centerValueDic_; }
    bool isAnd() const { return isAnd_; }
    void setIsAnd(bool isAnd) { isAnd_ = isAnd; }
    int rowMaxValue() const { return rowMaxValue_; }
    void setRowMaxValue(int maximum) { rowMaxValue_ = std::max(1, maximum); }
    template<class Owner> void setDelegate(Owner *owner) { delegate_.reset(owner); }
    SmartValueLists &valueLists() { return lists_; }
    // Every row's controls in the order Tab visits them, top row first.
    QList<QWidget *> focusChain() const;

signals:
    // The rows were added, replaced, removed or laid out again.
    void rowsLaidOut();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWSmartRowEditor *makeRow(smartrules::EditorType type, const QString &title, const QRect &frame);
    // Stacks the rows, names their places, takes the height they need and
    // tells the owner of a change.
    void layoutRows();
    void chainFocus();
    QRect widgetFrame(const QRectF &frameUp) const;

    const QHash<QString, QString> centerValueDic_;
    QList<QWSmartRowEditor *> rowEditors_;
    SmartValueLists lists_;
    bool isAnd_ = true;
    int rowMaxValue_ = kDefaultRowMaxValue;
    controls::DelegatePointer<QWSmartFolderViewDelegate> delegate_;
};
