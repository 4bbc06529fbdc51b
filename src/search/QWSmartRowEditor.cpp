/*
 * Builds one rule row of the smart-folder sheet and moves rules between its controls and
 * SmartRowData. The constructor lays out the fixed controls (add and remove buttons, field and
 * operator pop-ups), then the value controls picked by the editor type, filling pop-ups from the
 * shared value lists, and chains tab order through them. A stored rule is read in by selecting the
 * field, then the operator, then calling setRightValues, because the date and name paths read the
 * operator already selected. smartData reads the controls back out. The "+", "-" and field pop-ups
 * hand their work to the parent list, while operator changes only show or hide value controls
 * inside the row.
 */
#include "search/QWSmartRowEditor.h"

#include "controls/ControlSupport.h"
#include "controls/FlagSwatch.h"
#include "controls/QWImageButton.h"
#include "controls/QWRatingView.h"
#include "controls/SpriteCache.h"
#include "controls/ThemePalette.h"
#include "database/DBRecords.h"
#include "import/QWFileFormatManager.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "search/QWSmartFolderView.h"
#include "search/SmartFolderGeometry.h"
#include "search/SmartPopUp.h"
#include "search/SmartValueLists.h"
#include "support/FlagConfig.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"
#include "theme/QWThemeObject.h"

#include <QDateEdit>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QLineEdit>
#include <QPainter>
#include <QTimeZone>

using platform::localized;
using namespace smartrules;

namespace {

// Keys of the map-shaped values that date, size, file-type and name rules read and write. The same
// keys are used both when a stored value is loaded and when one is written back.
const QString kList = QStringLiteral("List");
const QString kIndex = QStringLiteral("Index");
const QString kName = QStringLiteral("Name");
const QString kDate = QStringLiteral("Date");
const QString kIntValue = QStringLiteral("IntValue");
const QString kSize = QStringLiteral("Size");

// The dates a date rule can hold; the query refuses spans outside them.
const QDate kFirstDate(1900, 1, 1);
// setDateValue logs and skips any stored day outside this span. The QDateEdit is clamped to it, so
// dates read back from the control always fall inside it.
const QDate kLastDate(3000, 12, 31);

// A null image gives an empty icon.
QIcon iconOf(const ThemeImage &image)
{
    QIcon icon;
    if (!image)
        return icon;
    // Both the 1x and 2x pixmaps go into the icon, so Qt can pick the sharper one on high-density
    // screens.
    icon.addPixmap(image->pixmap(1.0));
    if (image->hasDoubleResolution())
        icon.addPixmap(image->pixmap(2.0));
    return icon;
}

// A side-bar sprite in its mouse-over state.
QIcon sideBarIcon(const char *name)
{
    QWThemeObject *object = QWThemeManager::themeManager().themeObjectWithName(QString::fromLatin1(name));
    if (!object)
        return {};
    // The object is loaded before its sprite is asked for. A missing object or sprite gives an
    // empty icon, so the menu item simply shows no picture.
    object->load();
    return object->spriteImage() ? iconOf(object->spriteImage()->mouseover()) : QIcon();
}

// Describes one 32-wide png from the bundle as two 16-point frames side by side, keyed "1" and
// "2", in the setting form QWImageButton takes.
QVariantMap imageButtonSetting(const QString &image)
{
    return {{QStringLiteral("Image"), platform::Bundle::mainBundle().pathForResource(image, QStringLiteral("png"))},
        {QStringLiteral("1"), QRectF(0, 0, 16, 16)}, {QStringLiteral("2"), QRectF(16, 0, 16, 16)}};
}

// A number typed in the user's locale (or in the C locale); 0 when the
// text holds none.
double numberOf(const QString &text)
{
    // Trying the user's locale first and then the C locale means a comma-decimal locale reads
    // "1,5" as 1.5, while "1.5" is still read if the locale refuses it. Text with no number in it
    // gives 0.
    bool ok = false;
    double number = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        number = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? number : 0;
}

bool isNameOperator(const QString &operatorKey)
{
    // Only these two operators pick a name from the pop-up. Every other tag or author operator
    // takes free text.
    return operatorKey == QLatin1StringView("==") || operatorKey == QLatin1StringView("!=");
}

const std::array<ThemeImage, 3> &contentBackground()
{
    // Three slices of one 20-high image: a 4-wide left cap, a 2-wide middle to stretch, and a
    // 4-wide right cap. They are built once, on the first call.
    static const std::array<ThemeImage, 3> pieces {
        controls::spriteFromBundle(QStringLiteral("smartfolder_content_textfiled.png"), QRectF(0, 0, 4, 20)),
        controls::spriteFromBundle(QStringLiteral("smartfolder_content_textfiled.png"), QRectF(4, 0, 2, 20)),
        controls::spriteFromBundle(QStringLiteral("smartfolder_content_textfiled.png"), QRectF(6, 0, 4, 20))};
    return pieces;
}

} // namespace

QWSmartRowEditor::QWSmartRowEditor(EditorType type, const QRect &frame, SmartValueLists &lists, QWidget *parent)
    : QWidget(parent)
    , editorType_(type)
    , lists_(lists)
{
    // The frame must be set before the controls are built, because the build helpers size their
    // frames from width().
    setGeometry(frame);
    setAutoFillBackground(false);
    buildFixedControls();
    buildValueControls();
    // Each control is tied to the next with setTabOrder, so Tab follows focusChain's order. A
    // chain of N controls needs N-1 calls.
    const QList<QWidget *> chain = focusChain();
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
    // Runs only after every control exists, since setTag names each of them.
    setTag(0);
}

void QWSmartRowEditor::place(QWidget *control, const QRectF &frame) const
{
    // Row frames are worked out with y going up. Flipping them against the row height turns them
    // into Qt's y-down widget rectangles.
    control->setGeometry(controls::flipped(frame, smartgeometry::kRowHeight).toRect());
}

QLineEdit *QWSmartRowEditor::makeTextField(const QRectF &frame)
{
    auto *field = new QLineEdit(this);
    place(field, frame);
    // StrongFocus lets the field take focus both from Tab and from a click.
    field->setFocusPolicy(Qt::StrongFocus);
    return field;
}

SmartPopUp *QWSmartRowEditor::makePopUp(const QRectF &frame)
{
    auto *popUp = new SmartPopUp(this);
    place(popUp, frame);
    return popUp;
}

void QWSmartRowEditor::buildFixedControls()
{
    // Every control's frame comes from the editor type and the row width. The buttons are flipped
    // against height(), while the pop-ups go through place.
    const smartgeometry::RowControlFrames frames = smartgeometry::rowControlFrames(editorType_, width());
    btnAdd_ = new QWImageButton(
        controls::flipped(frames.add, height()).toRect(), imageButtonSetting(QStringLiteral("smartfolder_add")), this);
    btnAdd_->setAction([this](QWImageButton *) { btnAddClick(); });
    btnDelete_ = new QWImageButton(controls::flipped(frames.remove, height()).toRect(),
        imageButtonSetting(QStringLiteral("smartfolder_delete")), this);
    btnDelete_->setAction([this](QWImageButton *) { btnDeleteClick(); });
    leftBtn_ = makePopUp(frames.field);
    // activated fires only when the user picks an item. Filling the pop-ups from code therefore
    // never asks the parent to rebuild the row.
    connect(leftBtn_, &QComboBox::activated, this, &QWSmartRowEditor::btnChangeClick);
    centerBtn_ = makePopUp(frames.operation);
    connect(centerBtn_, &QComboBox::activated, this, &QWSmartRowEditor::btnCenterPopUpClick);
}

void QWSmartRowEditor::buildValueControls()
{
    const smartgeometry::RowControlFrames frames = smartgeometry::rowControlFrames(editorType_, width());
    // Each editor type sets rightControl_. Date, size, tag and author rows also set otherControl_,
    // and date rows set otherControl2_ as well; every other row leaves those null.
    switch (editorType_) {
    case TextEditor:
        rightControl_ = makeTextField(frames.value);
        break;
    case FileTypeEditor:
        rightControl_ = makePopUp(frames.value);
        break;
    case DateEditor:
        buildDateControls();
        break;
    case SizeEditor:
        buildSizeControls();
        break;
    case LabelEditor: {
        SmartPopUp *labels = makePopUp(frames.value);
        fillLabelMenu(labels);
        rightControl_ = labels;
        break;
    }
    case RatingEditor: {
        auto *rating = new QWRatingView(controls::flipped(frames.value, height()).toRect(), this);
        rating->setFocusPolicy(Qt::StrongFocus);
        rightControl_ = rating;
        break;
    }
    case TagEditor:
    case AuthorEditor:
        buildNameControls();
        break;
    case CollectionEditor: {
        SmartPopUp *collections = makePopUp(frames.value);
        fillCollectionMenu(collections);
        rightControl_ = collections;
        break;
    }
    case SourceEditor: {
        SmartPopUp *sources = makePopUp(frames.value);
        fillSourceMenu(sources);
        rightControl_ = sources;
        break;
    }
    case ContentEditor: {
        auto *tokens = new QWTokenEditorView(controls::flipped(frames.value, height()).toRect(), this);
        tokens->setWraps(false);
        tokens->setDelegate(this);
        // Focus goes to the inner text view, because that is the widget that takes typing.
        // focusChain uses it for the same reason.
        tokens->textView()->setFocusPolicy(Qt::StrongFocus);
        rightControl_ = tokens;
        break;
    }
    }
}

void QWSmartRowEditor::buildDateControls()
{
    const smartgeometry::RowControlFrames frames = smartgeometry::rowControlFrames(editorType_, width());
    auto *date = new QDateEdit(QDate::currentDate(), this);
    place(date, frames.value);
    date->setCalendarPopup(true);
    // Clamping the control keeps any date it returns inside the span the query accepts.
    date->setDateRange(kFirstDate, kLastDate);
    date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    date->setFocusPolicy(Qt::StrongFocus);
    rightControl_ = date;
    QLineEdit *count = makeTextField(frames.other);
    // The count and unit controls stay hidden until the operator "in the last" is chosen, which
    // applyVisibility handles. The count accepts whole numbers up to 99999.
    count->setValidator(new QIntValidator(0, 99999, count));
    count->hide();
    otherControl_ = count;
    SmartPopUp *units = makePopUp(frames.other2);
    for (const QString &unit : spanUnitKeys())
        units->addItem(localized(unit));
    units->hide();
    otherControl2_ = units;
}

void QWSmartRowEditor::buildSizeControls()
{
    const smartgeometry::RowControlFrames frames = smartgeometry::rowControlFrames(editorType_, width());
    QLineEdit *size = makeTextField(frames.value);
    // Accepts 0 up to 1e12 with at most two decimals. StandardNotation refuses exponent forms such
    // as "1e3".
    auto *validator = new QDoubleValidator(0, 1e12, 2, size);
    validator->setNotation(QDoubleValidator::StandardNotation);
    size->setValidator(validator);
    rightControl_ = size;
    SmartPopUp *units = makePopUp(frames.other);
    units->addItems(sizeUnits());
    otherControl_ = units;
}

void QWSmartRowEditor::buildNameControls()
{
    const smartgeometry::RowControlFrames frames = smartgeometry::rowControlFrames(editorType_, width());
    QLineEdit *text = makeTextField(frames.value);
    // The text field starts hidden. Which of it and the names pop-up shows depends on the
    // operator, as set in applyVisibility.
    text->hide();
    rightControl_ = text;
    SmartPopUp *names = makePopUp(frames.other);
    // Index 0 is this "none" entry. namesValue turns it into an empty string, and setNamesValue
    // appends stored names after a separator below it.
    names->addItem(localized(editorType_ == TagEditor ? QStringLiteral("UnTag") : QStringLiteral("None")));
    otherControl_ = names;
}

void QWSmartRowEditor::fillLabelMenu(SmartPopUp *popUp)
{
    // Each label shows as its swatch in the list. The closed pop-up shows the label's text only.
    popUp->setShowsCurrentIcon(false);
    popUp->setIconSize(QSize(16, 20));
    // Value 0 stands for no label. rightValue also returns 0 when nothing is selected.
    popUp->addValueItem(localized(QStringLiteral("None")), 0);
    for (const int label : labelMenuOrder())
        popUp->addValueItem(FlagNameForFlag(label), label, flagSwatchIcon(label));
}

void QWSmartRowEditor::fillCollectionMenu(SmartPopUp *popUp)
{
    // The first item carries node ID 0, which setRightValues and rightValue both treat as "no
    // collection".
    popUp->addValueItem(localized(QStringLiteral("UnCollection")), qint64(0), sideBarIcon("SidebarIcon-Folder"));
    const QList<SmartValueLists::TreeNode> tree = lists_.collectionTree();
    if (tree.isEmpty())
        return;
    popUp->insertSeparator(popUp->count());
    const QIcon collection = sideBarIcon("SidebarIcon-Collection");
    const QIcon folder = sideBarIcon("SidebarIcon-Folder");
    // Collections and folders differ by their icon only: runs of one kind
    // go in at once.
    QList<SmartPopUp::ValueItem> run;
    int runType = 0;
    const auto flush = [&] {
        popUp->addValueItems(run, runType == DBNode::Collection ? collection : folder);
        run.clear();
    };
    // runType starts at 0, so the first node never flushes an empty run. For example, types
    // Collection, Collection, Folder flush two collections with the collection icon on reaching
    // the folder, and the final flush adds the folder with the folder icon.
    for (const SmartValueLists::TreeNode &node : tree) {
        if (node.type != runType && !run.isEmpty())
            flush();
        runType = node.type;
        // The node's depth travels with its title and ID as the item's third member.
        run.append({node.title, node.nodeID, node.depth});
    }
    // Runs after the loop so the last run is added. The tree is non-empty here, so that run holds
    // at least one node.
    flush();
}

void QWSmartRowEditor::fillSourceMenu(SmartPopUp *popUp)
{
    // The value "0" stands for documents. selectSource and rightValue both map "0" and a missing
    // selection to this first item.
    popUp->addValueItem(
        localized(QStringLiteral("Documents")), QStringLiteral("0"), sideBarIcon("SidebarIcon-Document"));
    const QList<SmartValueLists::Source> sources = lists_.sources();
    if (sources.isEmpty())
        return;
    popUp->insertSeparator(popUp->count());
    const QIcon icon = sideBarIcon("SidebarIcon-IndexFolder");
    QList<SmartPopUp::ValueItem> items;
    for (const SmartValueLists::Source &source : sources)
        items.append({source.title, source.path, 0});
    popUp->addValueItems(items, icon);
}

void QWSmartRowEditor::setLeftValues(const QList<Field> &fields)
{
    // Copied before refilling. The pop-up itself carries each field's title as its item value.
    leftValues_ = fields;
    // The blocker silences the pop-up's signals while it is cleared and refilled.
    const QSignalBlocker blocker(leftBtn_);
    leftBtn_->clear();
    for (const Field &field : fields) {
        if (field.isSeparator())
            leftBtn_->insertSeparator(leftBtn_->count());
        else
            leftBtn_->addValueItem(localized(captionKeyOfField(field.title)), field.title);
    }
    // Leaves no field selected, so leftStringValue and smartData give empty results until
    // selectFromTitle picks one.
    leftBtn_->setCurrentIndex(-1);
}

QString QWSmartRowEditor::leftStringValue() const
{
    return leftBtn_->currentIndex() < 0 ? QString() : leftBtn_->currentValue().toString();
}

void QWSmartRowEditor::selectFromTitle(const QString &title)
{
    if (title.isNull())
        return;
    leftBtn_->setCurrentIndex(leftBtn_->indexOfValue(title));
}

void QWSmartRowEditor::setCenterValues(const QStringList &operatorKeys)
{
    // An empty list keeps the current operators and selection unchanged.
    if (operatorKeys.isEmpty())
        return;
    centerValues_ = operatorKeys;
    centerBtn_->clear();
    for (const QString &key : operatorKeys) {
        if (key == kSeparator)
            centerBtn_->insertSeparator(centerBtn_->count());
        else
            centerBtn_->addValueItem(captionOf(key), key);
    }
    // The first operator is selected, so selectedOperator is never empty once the pop-up holds
    // items.
    centerBtn_->setCurrentIndex(centerBtn_->count() > 0 ? 0 : -1);
}

QString QWSmartRowEditor::captionOf(const QString &operatorKey) const
{
    // Captions come from the parent list's table. Before setParnet is called, every caption is
    // empty.
    return parnet_ ? parnet_->centerValueDic().value(operatorKey) : QString();
}

void QWSmartRowEditor::selectOpertionFromKeyName(const QString &key)
{
    const QString caption = captionOf(key);
    if (caption.isEmpty())
        return;
    // The operator is matched by its caption text, and selectedOperator maps the caption back to a
    // key. The shown text is what ties a key to its item.
    const int index = centerBtn_->findText(caption);
    if (index < 0)
        return;
    centerBtn_->setCurrentIndex(index);
    // Only tag and author rows re-apply visibility here. Date rows do it in setDateValue, when
    // their value is loaded.
    if (editorType_ == TagEditor || editorType_ == AuthorEditor)
        applyVisibility(key);
}

QString QWSmartRowEditor::selectedOperator() const
{
    return operatorOfCaption(centerBtn_->currentText());
}

void QWSmartRowEditor::setParnet(QWSmartFolderView *parnet)
{
    parnet_ = parnet;
}

void QWSmartRowEditor::btnAddClick()
{
    // Without a parent list the click does nothing. parnet_ is a QPointer, so a deleted list reads
    // as null here.
    if (parnet_)
        parnet_->add(this);
}

void QWSmartRowEditor::btnDeleteClick()
{
    if (parnet_)
        parnet_->deleteRow(this);
}

void QWSmartRowEditor::btnChangeClick()
{
    const QString title = leftStringValue();
    // An empty title, meaning no field is selected, does not ask the list to rebuild the row.
    if (!title.isEmpty() && parnet_)
        parnet_->changeRowFromTitle(title, this);
}

void QWSmartRowEditor::btnCenterPopUpClick()
{
    applyVisibility(selectedOperator());
}

void QWSmartRowEditor::applyVisibility(const QString &operatorKey)
{
    if (editorType_ == DateEditor) {
        // Relative operators hide every value control. "In the last" shows the count and unit and
        // hides the date. Any other operator shows only the date.
        const bool relative = isRelativeDateOperator(operatorKey);
        const bool inTheLast = operatorKey == kInTheLast;
        rightControl_->setVisible(!relative && !inTheLast);
        otherControl_->setVisible(inTheLast);
        otherControl2_->setVisible(inTheLast);
    } else if (editorType_ == TagEditor || editorType_ == AuthorEditor) {
        const bool byName = isNameOperator(operatorKey);
        rightControl_->setVisible(!byName);
        otherControl_->setVisible(byName);
    }
}

void QWSmartRowEditor::setRightValues(const QVariant &value)
{
    // An invalid value leaves the controls as they are and does not replace rightValues_.
    if (!value.isValid())
        return;
    rightValues_ = value;
    // A value that is not a map gives an empty map, so lookups on it fall back to 0 and empty
    // lists.
    const QVariantMap map = value.toMap();
    switch (editorType_) {
    case TextEditor:
        static_cast<QLineEdit *>(rightControl_)
            ->setText(value.typeId() == QMetaType::QString ? value.toString() : QString());
        break;
    case FileTypeEditor: {
        auto *kinds = static_cast<SmartPopUp *>(rightControl_);
        kinds->clear();
        kinds->addItems(map.value(kList).toStringList());
        kinds->selectIndexOrFirst(map.value(kIndex).toInt());
        break;
    }
    case DateEditor:
        setDateValue(map);
        break;
    case SizeEditor:
        static_cast<QLineEdit *>(rightControl_)->setText(QLocale().toString(map.value(kSize).toDouble(), 'f', 2));
        static_cast<SmartPopUp *>(otherControl_)->selectIndexOrFirst(map.value(kIndex).toInt());
        break;
    case LabelEditor:
        setLabelValue(value.toLongLong());
        break;
    case RatingEditor:
        setRate(value.toLongLong());
        break;
    case TagEditor:
    case AuthorEditor:
        setNamesValue(map);
        break;
    case CollectionEditor: {
        auto *collections = static_cast<SmartPopUp *>(rightControl_);
        const qint64 nodeID = value.toLongLong();
        // Node ID 0 selects the first, "no collection" item. An ID that no item carries falls back
        // to the first entry via selectIndexOrFirst.
        collections->selectIndexOrFirst(nodeID == 0 ? 0 : collections->indexOfValue(nodeID));
        break;
    }
    case SourceEditor:
        selectSource(value);
        break;
    case ContentEditor:
        if (value.typeId() == QMetaType::QString)
            static_cast<QWTokenEditorView *>(rightControl_)->setTokenString(value.toString());
        break;
    }
}

void QWSmartRowEditor::setDateValue(const QVariantMap &value)
{
    // Reads the operator already selected, so selectOpertionFromKeyName has to run before a date
    // value is loaded. Otherwise both visibility and parsing follow the wrong operator.
    const QString operatorKey = selectedOperator();
    applyVisibility(operatorKey);
    if (operatorKey == kInTheLast) {
        // A missing count leaves the field's current text. The unit index falls back to 0, so the
        // first unit is chosen.
        if (value.contains(kIntValue))
            static_cast<QLineEdit *>(otherControl_)->setText(QString::number(value.value(kIntValue).toLongLong()));
        static_cast<SmartPopUp *>(otherControl2_)->selectIndexOrFirst(value.value(kIndex).toInt());
        return;
    }
    if (isRelativeDateOperator(operatorKey) || !value.contains(kDate))
        return;
    // The stored moment is turned into the local day it falls on. dateValue stores noon of that
    // day, so the same day comes back.
    const QDate day = value.value(kDate).toDateTime().toLocalTime().date();
    if (day.isValid() && day >= kFirstDate && day <= kLastDate)
        static_cast<QDateEdit *>(rightControl_)->setDate(day);
    else
        LogMessage(QStringLiteral("SmartFolder"), 1, QStringLiteral("a date rule holds a date the editor cannot show"));
}

void QWSmartRowEditor::setNamesValue(const QVariantMap &value)
{
    // Only names pop-ups exist for tag and author rows, which are the only editor types routed
    // here.
    auto *names = static_cast<SmartPopUp *>(otherControl_);
    const QStringList list = value.value(kList).toStringList();
    if (!list.isEmpty()) {
        names->insertSeparator(names->count());
        names->addItems(list);
    }
    // Indices count from the "none" entry. Stored names start at index 2, after the separator at
    // index 1.
    names->selectIndexOrFirst(value.value(kIndex).toInt());
    const QVariant name = value.value(kName);
    static_cast<QLineEdit *>(rightControl_)->setText(name.typeId() == QMetaType::QString ? name.toString() : QString());
}

void QWSmartRowEditor::selectSource(const QVariant &path)
{
    // Paths differ by case alone for two folders: only the item carrying
    // exactly the stored path is that source.
    auto *sources = static_cast<SmartPopUp *>(rightControl_);
    // A non-string value or "0" selects the documents item at index 0. Other paths are looked up
    // by exact value.
    const int index = path.typeId() == QMetaType::QString && path.toString() != QLatin1StringView("0")
        ? sources->indexOfValue(path.toString())
        : 0;
    sources->selectIndexOrFirst(index);
}

void QWSmartRowEditor::setLabelValue(qint64 label)
{
    auto *labels = static_cast<SmartPopUp *>(rightControl_);
    // The label is looked up by its item value. An unknown label falls back to the first, "None"
    // entry.
    labels->selectIndexOrFirst(labels->indexOfValue(int(label)));
}

void QWSmartRowEditor::setRate(qint64 rate)
{
    if (auto *rating = qobject_cast<QWRatingView *>(rightControl_))
        rating->setRateValue(rate);
}

SmartRowData QWSmartRowEditor::smartData() const
{
    SmartRowData row;
    const QString title = leftStringValue();
    // A field title that maps to no stored key ends the row there with a null Left.
    row.Left = valueOfTitle(title);
    if (row.Left.isEmpty()) {
        // Empty results are replaced with null strings, so the stored row has no key that is set
        // but empty.
        row.Left = QString();
        return row;
    }
    row.Center = selectedOperator();
    if (row.Center.isEmpty()) {
        row.Center = QString();
        return row;
    }
    row.Right = rightValue();
    // Title is kept only together with a valid value. A file-type row whose field is not "File
    // Type" therefore stores Left and Center but no Right and no Title.
    if (row.Right.isValid())
        row.Title = title;
    return row;
}

QVariant QWSmartRowEditor::rightValue() const
{
    switch (editorType_) {
    case TextEditor:
        return static_cast<QLineEdit *>(rightControl_)->text();
    case FileTypeEditor: {
        // The kind pop-up's value counts only under the field titled exactly "File Type". Any
        // other field gives an invalid value.
        if (leftStringValue() != QLatin1StringView("File Type"))
            return {};
        const auto *kinds = static_cast<SmartPopUp *>(rightControl_);
        return qint64(QWFileFormatManager::fileFormatManager().kindIDByKindName(kinds->currentText()));
    }
    case DateEditor:
        return dateValue();
    case SizeEditor:
        // The size goes through float, so it keeps about seven significant digits. For example,
        // 1.1 is stored as 1.100000023841858. A unit with no selection (-1) is stored as index 0.
        return QVariantMap {{kSize, double(float(numberOf(static_cast<QLineEdit *>(rightControl_)->text())))},
            {kIndex, qint64(std::max(0, static_cast<SmartPopUp *>(otherControl_)->currentIndex()))}};
    case LabelEditor:
    case CollectionEditor: {
        const auto *popUp = static_cast<SmartPopUp *>(rightControl_);
        // A label or collection pop-up with nothing selected gives 0, the same value as their
        // "None" and "no collection" items.
        return popUp->currentIndex() < 0 ? qint64(0) : popUp->currentValue().toLongLong();
    }
    case RatingEditor:
        return static_cast<QWRatingView *>(rightControl_)->rateValue();
    case TagEditor:
    case AuthorEditor:
        return namesValue();
    case SourceEditor: {
        const auto *popUp = static_cast<SmartPopUp *>(rightControl_);
        // A source pop-up with nothing selected gives "0", the same value as the documents item.
        return popUp->currentIndex() < 0 ? QStringLiteral("0") : popUp->currentValue().toString();
    }
    case ContentEditor:
        return static_cast<QWTokenEditorView *>(rightControl_)->tokenString();
    }
    return {};
}

QVariant QWSmartRowEditor::dateValue() const
{
    const QString operatorKey = selectedOperator();
    if (isRelativeDateOperator(operatorKey))
        return QVariantMap {{relativeDateValueKey(operatorKey), true}};
    if (operatorKey == kInTheLast)
        return QVariantMap {{kIntValue, qint64(numberOf(static_cast<QLineEdit *>(otherControl_)->text()))},
            {kIndex, qint64(std::max(0, static_cast<SmartPopUp *>(otherControl2_)->currentIndex()))}};
    // Noon of the chosen local day: the rule compares with that day, and
    // noon stays inside it across a change of daylight-saving time.
    const QDate day = static_cast<QDateEdit *>(rightControl_)->date();
    // Noon local is turned into UTC before storing. In a zone at UTC+9, for example, noon becomes
    // 03:00 UTC on the same day, and setDateValue's conversion back to local time returns that
    // day.
    return QVariantMap {{kDate, QDateTime(day, QTime(12, 0), QTimeZone::systemTimeZone()).toUTC()}};
}

QVariant QWSmartRowEditor::namesValue() const
{
    if (!isNameOperator(selectedOperator()))
        return static_cast<QLineEdit *>(rightControl_)->text();
    const auto *names = static_cast<SmartPopUp *>(otherControl_);
    // Index 0 is the "none" entry and yields an empty string. Any later item yields its shown
    // name.
    return names->currentIndex() > 0 ? names->currentText() : QString(QLatin1StringView(""));
}

void QWSmartRowEditor::setTag(int tag)
{
    tag_ = tag;
    // Names count from 1, so the row at tag 0 is announced as "Rule 1".
    const QString number = QString::number(tag + 1);
    leftBtn_->setAccessibleName(localized(QStringLiteral("Rule %1 field")).arg(number));
    centerBtn_->setAccessibleName(localized(QStringLiteral("Rule %1 operator")).arg(number));
    rightControl_->setAccessibleName(localized(QStringLiteral("Rule %1 value")).arg(number));
    if (editorType_ == DateEditor)
        otherControl_->setAccessibleName(localized(QStringLiteral("Rule %1 number")).arg(number));
    else if (otherControl_)
        otherControl_->setAccessibleName(localized(QStringLiteral("Rule %1 value")).arg(number));
    // A size row has no otherControl2_, so its unit pop-up is otherControl_. That pop-up was first
    // named as a value just above, and this call renames it "unit".
    if (otherControl2_ || editorType_ == SizeEditor)
        (otherControl2_ ? otherControl2_ : otherControl_)
            ->setAccessibleName(localized(QStringLiteral("Rule %1 unit")).arg(number));
    if (auto *tokens = qobject_cast<QWTokenEditorView *>(rightControl_))
        tokens->textView()->setAccessibleName(rightControl_->accessibleName());
    btnDelete_->setAccessibleName(localized(QStringLiteral("Remove rule %1")).arg(number));
    btnAdd_->setAccessibleName(localized(QStringLiteral("Add a rule after rule %1")).arg(number));
    // The repaint picks up the new shading, which depends on whether the tag is even or odd.
    update();
}

QList<QWidget *> QWSmartRowEditor::focusChain() const
{
    // Tab order runs field, operator, value, then the count or unit controls that exist, then "-"
    // and "+". Hidden controls stay in the chain.
    QList<QWidget *> chain {leftBtn_, centerBtn_};
    if (auto *tokens = qobject_cast<QWTokenEditorView *>(rightControl_))
        chain.append(tokens->textView());
    else
        chain.append(rightControl_);
    for (QWidget *control : {otherControl_, otherControl2_})
        if (control)
            chain.append(control);
    chain.append(btnDelete_);
    chain.append(btnAdd_);
    return chain;
}

QColor QWSmartRowEditor::rowColour(int tag)
{
    if (themepalette::currentThemeIsDark()) {
        // The rows stand apart from the fields on them, which take the base colour.
        const QColor window = themepalette::paletteOfCurrentTheme().color(QPalette::Window);
        // Even tags take the window colour and odd tags a lighter shade (factor 118, about 18%
        // brighter). In a light theme, tag 0 is white and tag 1 is pale blue.
        return tag % 2 ? window.lighter(118) : window;
    }
    return tag % 2 ? QColor(237, 245, 254) : QColor(Qt::white);
}

void QWSmartRowEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), rowColour(tag_));
}

std::unique_ptr<QWTokenAttachmentCell> QWSmartRowEditor::onTokenEditorViewCellForString(
    QWTokenEditorView *, const QString &string)
{
    // Every token string in a content rule is shown as a content cell.
    return std::make_unique<QWTokenContentAttachmentCell>(string);
}

void QWSmartRowEditor::onTokenEditorViewDrawBackgroud(QWTokenEditorView *view, QPainter &painter)
{
    // Only this row's own token editor gets the field background.
    if (view != rightControl_)
        return;
    const qreal width = view->width();
    if (themepalette::currentThemeIsDark()) {
        // The light field art glares on a dark row: the same capsule in the theme's colours.
        const QPalette palette = themepalette::paletteOfCurrentTheme();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(palette.color(QPalette::Mid));
        painter.setBrush(palette.color(QPalette::Base));
        // Inset by half a point, so the one-point pen lands on whole pixels inside the 20-high
        // field.
        painter.drawRoundedRect(QRectF(0.5, 0.5, width - 1, 19), 4, 4);
        return;
    }
    const auto &pieces = contentBackground();
    controls::drawImage(painter, pieces[0], QRectF(0, 0, 4, 20));
    // The caps keep their 4-point width and only the middle slice stretches. At width 200, the
    // left cap covers 0–4, the middle 4–196 and the right cap 196–200.
    controls::drawImage(painter, pieces[1], QRectF(4, 0, width - 8, 20));
    controls::drawImage(painter, pieces[2], QRectF(width - 4, 0, 4, 20));
}
