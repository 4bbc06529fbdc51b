/*
 * The inspector pane: a column of sections stacked from the top, showing the browser selection's
 * values and writing the user's edits back. showItemDatas takes a selection and refreshDatas reads
 * it. One item is read at once. Several are read in timed steps (fillStep), fed by runs of items
 * read ahead on a worker thread (readMoreRuns, takeNextRun). Each fill is numbered by fillNumber_,
 * so a step or read left over from an older fill returns without effect. applyValues pushes the
 * resulting InspectorValues into the widgets. Label, rating, title and folder changes go to the
 * delegate. Tags, authors, description and the modified date are written through documentEdits_;
 * ownEditsUnderWay_ keeps those saves from refreshing the pane, while other saves that touch shown
 * documents refresh it through onLibrarySaved.
 */
#include "inspector/PropertyViewController.h"

#include "browser/QWSectionItemView.h"
#include "controls/FileManagerReveal.h"
#include "controls/QWImageButton.h"
#include "controls/QWTokenAttachmentCell.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "inspector/InspectorGeometry.h"
#include "inspector/InspectorStyle.h"
#include "inspector/TypedTags.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Tied.h"
#include "platform/objectstore/TextFolding.h"
#include "support/FileAttributes.h"
#include "support/FlagConfig.h"
#include "support/ImageUtilities.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"
#include "theme/QWThemeObject.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>

#include <array>
#include <unordered_set>

namespace geometry = inspectorgeometry;

// The notification name observed in the constructor; its object is compared with the registered
// completion window.
const QString PropertyViewController::kAutoCompletedWindowResign = QStringLiteral("AutoCompletedWindowResign");

namespace {

// The tag under which the inspector's messages are logged.
const QString logTag = QStringLiteral("Inspector");
// A step of a fill reads the clock every few items.
constexpr size_t kItemsBetweenClockReads = 8;
// A fill reads the values of a run of items together, a few statements for
// them all, on a worker thread while the interface thread gathers the run
// before; several runs are read at once. Planning a run touches each of its
// items, which costs most the first time: the first run is short, and a step
// plans one run at most. A selection no longer than the first run is read at
// once, so that its values show without waiting.
constexpr size_t kItemsReadFirst = 256;
// Every run after the first holds 1024 items.
constexpr size_t kItemsReadTogether = 1024;
// At most three runs are being read at any time.
constexpr size_t kRunsReadAtOnce = 3;

const ThemeSheet &propertyImages()
{
    // The same sheet at one and two pixels per point.
    static const ThemeSheet sheet {CGImageFromBundle(QStringLiteral("property_view_images.png")),
        CGImageFromBundle(QStringLiteral("property_view_images@2x.png")), {}};
    return sheet;
}

// The section icons: folder, modified date, colour label, rating, authors,
// tags, description.
const std::array<ThemeImage, 7> &sectionIcons()
{
    static const std::array<ThemeImage, 7> icons = [] {
        const ThemeSheet sheet {CGImageFromBundle(QStringLiteral("property_view_buttons.png")),
            CGImageFromBundle(QStringLiteral("property_view_buttons@2x.png")), {}};
        std::array<ThemeImage, 7> cut;
        // Icons are stacked 16 points apart, icon k at y = 16k: tags, the sixth, at y = 80.
        // drawSection indexes them by section - Folder.
        for (int k = 0; k < 7; ++k)
            cut[size_t(k)] = cutThemeImage(sheet, QRectF(0, 16 * k, 16, 16));
        return cut;
    }();
    return icons;
}

const std::array<ThemeImage, 3> &fileNameHoverPieces()
{
    static const std::array<ThemeImage, 3> pieces = [] {
        const ThemeSheet sheet {CGImageFromBundle(QStringLiteral("property_view_filename_bg.png")),
            CGImageFromBundle(QStringLiteral("property_view_filename_bg@2x.png")), {}};
        // A 10-point left cap, a 2-point middle that is stretched across the label, and a 10-point
        // right cap.
        return std::array<ThemeImage, 3> {cutThemeImage(sheet, QRectF(0, 0, 10, 25)),
            cutThemeImage(sheet, QRectF(10, 0, 2, 25)), cutThemeImage(sheet, QRectF(12, 0, 10, 25))};
    }();
    return pieces;
}

// The colour label's icon: the right half of the theme's flag image, at
// both pixel ratios.
QImage flagIcon(int label)
{
    // 32 by 40 pixels at ratio 2 is a 16 by 20 point icon.
    QImage icon(QSize(32, 40), QImage::Format_ARGB32_Premultiplied);
    icon.setDevicePixelRatio(2);
    icon.fill(Qt::transparent);
    const QWThemeClass *flags = QWThemeClass::themeClassWithName(QStringLiteral("QWSectionItemViewFlag"));
    // With no theme class or no image for the label, the icon stays transparent.
    if (const ThemeImage image = flags ? flags->image(QString::number(label)) : ThemeImage()) {
        QPainter painter(&icon);
        image->draw(painter, QRectF(-16, 0, 32, 20));
    }
    return icon;
}

QString labelTitle(int label)
{
    // Labels outside 1 to 7 read "None".
    return label >= 1 && label <= 7 ? FlagNameForFlag(label) : platform::localized(QStringLiteral("None"));
}

QString folded(const QString &name)
{
    namespace folding = platform::objectstore::textfolding;
    return folding::fold(name, folding::CaseInsensitive | folding::DiacriticInsensitive);
}

// The names of `from` that `other` lacks, compared as typed names are.
QStringList namesMissingFrom(const QStringList &from, const QStringList &other)
{
    // Both sides are folded, so "Tag" in other hides "tag" in from.
    QSet<QString> present;
    for (const QString &name : other)
        present.insert(folded(name));
    QStringList missing;
    for (const QString &name : from) {
        if (!present.contains(folded(name)))
            missing.append(name);
    }
    // Missing names keep from's spelling and order.
    return missing;
}

bool sameNames(QStringList a, QStringList b)
{
    // The comparison ignores order but not spelling or case.
    a.sort();
    b.sort();
    return a == b;
}

const QStringList &captionTitles()
{
    static const QStringList titles {QStringLiteral("File Type"), QStringLiteral("Size"), QStringLiteral("Created"),
        QStringLiteral("Modified"), QStringLiteral("Last Opened")};
    return titles;
}

} // namespace

// ---- Set-up ------------------------------------------------------------------------

PropertyViewController::PropertyViewController(QWidget *parent)
    : QWidget(parent)
    , tagCompletion_(AutoCompletedViewController::Mode::Tag, platform::localized(QStringLiteral("Tag names")))
    , authorCompletion_(AutoCompletedViewController::Mode::Author, platform::localized(QStringLiteral("Author names")))
{
    // The sections, details and editors must exist before themeChanged, which styles every one of
    // them.
    controls::installAccessibility();
    setAccessibleName(accessibleTitle());
    tagCompletion_.setListDelegate(this);
    authorCompletion_.setListDelegate(this);
    makeSections();
    makeDetails();
    makeEditors();
    labNoSelection_ = new QWCoustomStyleLabel(QRect(0, 0, 200, 20), this);
    labNoSelection_->setTitle(platform::localized(QStringLiteral("No Selection")));
    imgNoSelectionView_ = new QWCoustomDrawBGView(QRect(0, 0, 72, 98), this);
    imgNoSelectionView_->setDrawBackgroudWithSelector([](QWCoustomDrawBGView *view, QPainter &painter, const QRect &) {
        const QWThemeObject *icon
            = QWThemeManager::themeManager().themeObjectWithName(QStringLiteral("NoSelectionIcon"));
        const QWSpriteImage *sprite = icon ? icon->spriteImage() : nullptr;
        if (const ThemeImage image = sprite ? sprite->normal() : ThemeImage())
            image->draw(painter, QRectF((view->width() - 64) / 2.0, (view->height() - 64) / 2.0, 64, 64));
    });
    auto &center = platform::NotificationCenter::defaultCenter();
    center.observe(this, kAutoCompletedWindowResign,
        [this](const platform::Notification &notice) { onAutoCompletedWindowResign(notice.object); });
    center.observe(
        this, QWThemeManager::kThemeChangeNotification, [this](const platform::Notification &) { themeChanged(); });
    center.observe(this, platform::objectstore::ManagedObjectContextDidSaveNotification,
        [this](const platform::Notification &notice) { onLibrarySaved(notice); });
    themeChanged();
    // The pane starts on an empty selection: "No Selection" is shown and the sections are hidden.
    showItemDatas({}, ItemViewType::PlainList);
    updateDelegateFields();
}

PropertyViewController::~PropertyViewController()
{
    // The window registrar is told that no completion window is open any more.
    if (registeredCompletion_ && registerCompletionWindow_)
        registerCompletionWindow_(nullptr);
}

QString PropertyViewController::accessibleTitle() const
{
    return platform::localized(QStringLiteral("Info"));
}

QWCoustomDrawBGView *PropertyViewController::makeSection(Section section, qreal height)
{
    auto *view = new QWCoustomDrawBGView(QRect(0, 0, int(geometry::kSectionWidth), int(height)), this);
    // drawSection reads this property to choose how to draw the view.
    view->setProperty("inspectorSection", int(section));
    view->setDrawBackgroudWithSelector(
        [this](QWCoustomDrawBGView *drawn, QPainter &painter, const QRect &) { drawSection(drawn, painter); });
    sections_.push_back(view);
    return view;
}

QWCoustomStyleLabel *PropertyViewController::makeLabel(QWidget *parent, const QRectF &frame, const TextStyle &style)
{
    auto *label = new QWCoustomStyleLabel(QRect(), parent);
    setFrame(label, frame);
    label->setTextStyle(style);
    return label;
}

void PropertyViewController::setFrame(QWidget *widget, const QRectF &yUpFrame)
{
    // The flip uses the parent's current height, so a parent must have its final size before its
    // children's frames are set.
    widget->setGeometry(geometry::flipped(yUpFrame, widget->parentWidget()->height()).toRect());
}

void PropertyViewController::makeSections()
{
    for (int section = FileName; section < SectionCount; ++section)
        makeSection(Section(section), section == Details ? 170 : geometry::kSectionHeight);
    // The details panel is the Details section itself.
    fileNameContentView_ = sections_[Details];
    labFileName_ = makeLabel(sections_[FileName], QRectF(8, 3, 238, 25), inspectorstyle::fileName());
    labFileName_->setTextOff(QPointF(2, 0));
    labFileName_->setBoolSupportEdit(true);
    labFileName_->setDelegate(this);
    labFileName_->setAccessibleName(platform::localized(QStringLiteral("Name")));
    const QString more = platform::Bundle::mainBundle().pathForResource(
        QStringLiteral("property_view_button_more"), QStringLiteral("png"));
    btnMore_ = new QWImageButton(QRect(250, 3, 24, 24),
        {{QStringLiteral("Image"), more}, {QStringLiteral("1"), QRectF(0, 0, 24, 24)},
            {QStringLiteral("4"), QRectF(24, 0, 24, 24)}},
        sections_[FileName]);
    btnMore_->setAccessibleName(platform::localized(QStringLiteral("Details")));
    btnMore_->setAction([this](QWImageButton *) { onBtnMoreClick(); });
    // Details is shown at first, since views_ holds every section, and the button is highlighted
    // to match.
    btnMore_->setIsHighlight(true);
    folderNameViewValue_ = new QWDBFolderEditor(QRect(36, 4, 230, 23), sections_[Folder]);
    folderNameViewValue_->setDelegate(this);
    folderNameViewValue_->setAccessibleName(platform::localized(QStringLiteral("Folder")));
    modifitedViewValue_ = makeLabel(sections_[Modified], QRectF(36, 4, 230, 23), inspectorstyle::shortDate());
    modifitedViewValue_->setTextOff(QPointF(4, 0));
    flagViewValue_ = new QWDBFolderEditor(QRect(36, 4, 230, 23), sections_[Flag]);
    flagViewValue_->setDelegate(this);
    flagViewValue_->setIconOffSet(QSizeF(0, -1));
    flagViewValue_->setAccessibleName(platform::localized(QStringLiteral("Label")));
    ratingViewValue_ = new QWRatingView(QRect(41, 5, 82, 20), sections_[Rating]);
    ratingViewValue_->setDelegate(this);
    // views_ is what layoutViews stacks; Details is taken out and put back there, while sections_
    // keeps every section in Section order.
    views_.assign(sections_.begin(), sections_.end());
}

void PropertyViewController::makeDetails()
{
    fileNameContentTopView_ = new QWidget(fileNameContentView_);
    fileNameContentTopView_->setGeometry(0, 0, int(geometry::kSectionWidth), int(geometry::kDetailsTopHeight));
    // Rows 0 to 4 from the top: file type, size, created, modified, last opened, matching the
    // value frames below.
    for (int row = 0; row < captionTitles().size(); ++row) {
        auto *caption = makeLabel(fileNameContentTopView_, geometry::captionFrame(row), inspectorstyle::caption());
        caption->setTitle(platform::localized(QStringLiteral("%1:")).arg(platform::localized(captionTitles()[row])));
        captions_.push_back(caption);
    }
    labFileTypeValue_ = makeLabel(fileNameContentTopView_, geometry::valueFrame(0), inspectorstyle::value());
    labSizeValue_ = makeLabel(fileNameContentTopView_, geometry::valueFrame(1), inspectorstyle::value());
    labDateCreateValue_ = new QWDateTextFiledExtend(QRect(), fileNameContentTopView_);
    // The date fields start 4 points left of the value column.
    setFrame(labDateCreateValue_, geometry::valueFrame(2).adjusted(-4, 0, 0, 0));
    labDateModifiedValue_ = new QWDateTextFiledExtend(QRect(), fileNameContentTopView_);
    setFrame(labDateModifiedValue_, geometry::valueFrame(3).adjusted(-4, 0, 0, 0));
    for (QWDateTextFiledExtend *field : {labDateCreateValue_, labDateModifiedValue_}) {
        field->setNilValueString(inspector::kNoValue);
        field->setDelegate(this);
    }
    labDateCreateValue_->setAccessibleName(platform::localized(QStringLiteral("Created")));
    labDateModifiedValue_->setAccessibleName(platform::localized(QStringLiteral("Modified")));
    // Linux keeps no settable creation date: the field shows it, read-only.
    labDateCreateValue_->setReadOnly(true);
    labDateCreateValue_->setToolTip(
        platform::localized(QStringLiteral("The system cannot change a file's creation date.")));
    labLastOpenValue_ = makeLabel(fileNameContentTopView_, geometry::valueFrame(4), inspectorstyle::value());
    // The From caption and value get their frames in applyFrom, once the path's line count is
    // known.
    labFrom_ = makeLabel(fileNameContentView_, QRectF(), inspectorstyle::caption());
    labFrom_->setTitle(platform::localized(QStringLiteral("%1:")).arg(platform::localized(QStringLiteral("From"))));
    labFromValue_ = new QWWrapStyleLabel(QRect(), fileNameContentView_);
    labFromValue_->setupLinkAction([this](QWWrapStyleLabel *) { onLabFromClick(); });
    labFromValue_->setAccessibleName(platform::localized(QStringLiteral("From")));
}

void PropertyViewController::makeEditors()
{
    const QRectF frame = geometry::kEditorFrame;
    authorViewValue_ = new QWTokenEditorView(QRect(), sections_[Authors]);
    tagViewValue_ = new QWTokenEditorView(QRect(), sections_[Tags]);
    const std::pair<QWTokenEditorView *, const char *> tokenEditors[]
        = {{authorViewValue_, "add an author..."}, {tagViewValue_, "add a tag..."}};
    for (const auto &[editor, placeholder] : tokenEditors) {
        setFrame(editor, frame);
        editor->setDelegate(this);
        editor->setTextFont(FontRegistry::font(QString(), 14, 14));
        editor->setPlaceHolderString(platform::localized(QString::fromLatin1(placeholder)));
        // The accessible name is the localized placeholder.
        editor->setAccessibleName(editor->placeHolderString());
        // The section grows with the editor's text; it never scrolls.
        editor->textView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    descriptionViewValue_ = new QWTextEditorView(QRect(), sections_[Description]);
    setFrame(descriptionViewValue_, frame);
    descriptionViewValue_->setDelegate(this);
    descriptionViewValue_->setTextFont(FontRegistry::font(QString(), 13, 13));
    descriptionViewValue_->setPlaceHolderString(platform::localized(QStringLiteral("add a description...")));
}

void PropertyViewController::themeChanged()
{
    const inspectorstyle::Colours colours = inspectorstyle::colours();
    labFileName_->setTextStyle(inspectorstyle::fileName());
    for (QWCoustomStyleLabel *caption : captions_)
        caption->setTextStyle(inspectorstyle::caption());
    labFrom_->setTextStyle(inspectorstyle::caption());
    for (QWCoustomStyleLabel *value : {labFileTypeValue_, labSizeValue_, labLastOpenValue_})
        value->setTextStyle(inspectorstyle::value());
    for (QWDateTextFiledExtend *field : {labDateCreateValue_, labDateModifiedValue_})
        field->setTextStyle(inspectorstyle::value());
    modifitedViewValue_->setTextStyle(inspectorstyle::shortDate());
    TextStyle folderStyle = inspectorstyle::value();
    // The folder and label fields use the value style in the short date's colour.
    folderStyle.color = colours.shortDate;
    // The pill picture is light: a dark theme's fields open on its own box.
    const QColor hoverFill = inspectorstyle::isDark() ? colours.hoverBox : QColor();
    for (QWDBFolderEditor *field : {folderNameViewValue_, flagViewValue_}) {
        field->setTextStyle(folderStyle);
        field->setHoverColours(hoverFill, colours.hoverBoxEdge);
    }
    labFromValue_->setTextStyle(inspectorstyle::from(false));
    labFromValue_->setLinkTextStyle(inspectorstyle::from(true));
    // The three editors' placeholders look alike.
    const PlaceHolderTextAttrible placeholder {inspectorstyle::placeholder(), QPointF(8, 3)};
    for (QWTokenEditorView *editor : {authorViewValue_, tagViewValue_}) {
        editor->setTextColor(colours.editorText);
        editor->setPlaceHolderTextAttrible(placeholder);
    }
    descriptionViewValue_->setTextColor(colours.editorText);
    descriptionViewValue_->setPlaceHolderTextAttrible(placeholder);
    TextStyle centred = inspectorstyle::caption();
    centred.alignment = Qt::AlignCenter;
    centred.font.setPointSizeF(14);
    labNoSelection_->setTextStyle(centred);
    // The label icon is rebuilt, so its image follows the new theme.
    applyFlag(values_.label);
    update();
}

// ---- Drawing ------------------------------------------------------------------------

void PropertyViewController::drawSection(QWCoustomDrawBGView *view, QPainter &painter)
{
    const inspectorstyle::Colours colours = inspectorstyle::colours();
    const int section = view->property("inspectorSection").toInt();
    const qreal width = view->width();
    const qreal height = view->height();
    const bool dark = inspectorstyle::isDark();
    // The name section uses a theme image in the light theme and the details fill in a dark one.
    if (section == FileName) {
        if (dark)
            painter.fillRect(view->rect(), colours.details);
        else
            controls::drawImage(painter, cutThemeImage(propertyImages(), QRectF(0, 0, 280, 30)), view->rect());
        return;
    }
    if (section == Details) {
        painter.fillRect(view->rect(), colours.details);
        // Light theme only: 8-point top and bottom edge images over the fill.
        if (!dark) {
            controls::drawImage(
                painter, cutThemeImage(propertyImages(), QRectF(0, 30, 280, 8)), QRectF(0, 0, width, 8));
            controls::drawImage(
                painter, cutThemeImage(propertyImages(), QRectF(0, 38, 280, 8)), QRectF(0, height - 8, width, 8));
        }
        return;
    }
    painter.fillRect(view->rect(), colours.section);
    // A dark line one point above the foot and a light line on the last row.
    painter.fillRect(QRectF(0, height - 2, width, 1), colours.sectionLineDark);
    painter.fillRect(QRectF(0, height - 1, width, 1), colours.sectionLineLight);
    // FileName and Details return above, so only sections from Folder on reach this line, each
    // indexing its own icon.
    controls::drawImage(painter, sectionIcons()[size_t(section - Folder)], QRectF(12, 7, 16, 16));
}

void PropertyViewController::onCoustomStyleLableMouseInDrawRectBG(QWCoustomStyleLabel *label, QPainter &painter)
{
    // The hover box is drawn only for a single document, whose name can be edited.
    if (label != labFileName_ || cacheDatas_.size() != 1)
        return;
    const qreal width = label->width();
    if (inspectorstyle::isDark()) {
        const inspectorstyle::Colours colours = inspectorstyle::colours();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(colours.hoverBoxEdge);
        painter.setBrush(colours.hoverBox);
        // The half-point inset keeps the one-point edge inside the label.
        painter.drawRoundedRect(QRectF(label->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        return;
    }
    controls::drawImage(painter, fileNameHoverPieces()[0], QRectF(0, 0, 10, 25));
    controls::drawImage(painter, fileNameHoverPieces()[1], QRectF(10, 0, width - 20, 25));
    controls::drawImage(painter, fileNameHoverPieces()[2], QRectF(width - 10, 0, 10, 25));
}

// ---- Layout ---------------------------------------------------------------------------

void PropertyViewController::layoutViews()
{
    std::vector<qreal> heights;
    for (const QWCoustomDrawBGView *view : views_)
        heights.push_back(view->height());
    // The frames are worked out y-up from the pane's top, then flipped to widget coordinates.
    const std::vector<QRectF> frames = geometry::stackedSections(heights, height());
    for (size_t index = 0; index < views_.size(); ++index)
        views_[index]->setGeometry(geometry::flipped(frames[index], height()).toRect());
    const QSize label = labNoSelection_->size();
    // The label sits 10 points above centre and the icon 8 points above it. In a 600-high pane
    // with a 20-high label: label at 280, icon at 280 - 106 = 174.
    const int labelY = (height() - label.height()) / 2 - 10;
    labNoSelection_->move((width() - label.width()) / 2, labelY);
    imgNoSelectionView_->move((width() - 72) / 2, labelY - 8 - 98);
}

void PropertyViewController::resizeEvent(QResizeEvent *)
{
    layoutViews();
}

// Below the sections, and behind "No Selection", the pane wears the
// sections' colour.
void PropertyViewController::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), inspectorstyle::colours().section);
}

bool PropertyViewController::detailsShown() const
{
    // Details is shown exactly while it is in views_.
    return std::find(views_.begin(), views_.end(), fileNameContentView_) != views_.end();
}

void PropertyViewController::onBtnMoreClick()
{
    if (detailsShown()) {
        views_.erase(std::find(views_.begin(), views_.end(), fileNameContentView_));
        fileNameContentView_->hide();
        btnMore_->setIsHighlight(false);
    } else {
        // Details goes back at index 1, just below the name section.
        views_.insert(views_.begin() + 1, fileNameContentView_);
        // Details stays hidden while nothing is selected, like every other section.
        fileNameContentView_->setVisible(!cacheDatas_.empty());
        btnMore_->setIsHighlight(true);
    }
    layoutViews();
}

void PropertyViewController::updateUISizeByControl(QWidget *editor)
{
    QSizeF size;
    bool empty = false;
    QWidget *section = nullptr;
    if (editor == authorViewValue_ || editor == tagViewValue_) {
        auto *tokens = static_cast<QWTokenEditorView *>(editor);
        size = tokens->textSize();
        // An empty editor counts as one line in editorSectionHeight.
        empty = tokens->tokenValues().isEmpty();
        section = editor->parentWidget();
    } else if (editor == descriptionViewValue_) {
        size = descriptionViewValue_->textSize();
        empty = descriptionViewValue_->stringValue().isEmpty();
        section = sections_[Description];
    } else {
        return;
    }
    const qreal height = geometry::editorSectionHeight(size.height(), empty);
    section->resize(int(geometry::kSectionWidth), int(height));
    // The layout must follow the resize so that the sections below move.
    layoutViews();
    // The editor is 7 points shorter than its section: a 30-high section gets a 23-high editor,
    // the height of kEditorFrame.
    const qreal editorHeight = height - 7;
    setFrame(editor,
        QRectF(geometry::kEditorFrame.x(), geometry::kEditorFrame.y(), geometry::kEditorFrame.width(), editorHeight));
}

// ---- Selection ------------------------------------------------------------------------

void PropertyViewController::showItemDatas(const std::vector<QWItemDataPtr> &items, ItemViewType viewType)
{
    // Pending edits go to the old selection before cacheDatas_ is replaced.
    commitPendingEdits();
    closeCompletion();
    // Dropping the fill and bumping the number makes any queued step or run still being read for
    // the old selection return without effect.
    filling_.reset();
    ++fillNumber_;
    cacheDatas_ = items;
    viewType_ = viewType;
    // A SafeBox selection watches no records for saved changes.
    shownChanges_.show(isLibrary() ? items : std::vector<QWItemDataPtr>());
    keepEditorsInUse_ = false;
    const bool any = !items.empty();
    for (QWCoustomDrawBGView *view : views_)
        view->setVisible(any);
    labNoSelection_->setVisible(!any);
    imgNoSelectionView_->setVisible(!any);
    // Only an empty selection clears the values; otherwise the fields keep their old values until
    // a refresh fills them.
    if (!any)
        values_ = InspectorValues();
    updateDelegateFields();
    layoutViews();
}

void PropertyViewController::refreshDatas()
{
    filling_.reset();
    ++fillNumber_;
    if (cacheDatas_.empty()) {
        layoutViews();
        return;
    }
    const InspectorKind kind = isLibrary() ? InspectorKind::Library : InspectorKind::SafeBox;
    if (cacheDatas_.size() == 1) {
        std::vector<InspectorItem> items;
        // A null item leaves the list empty, and inspectorValues then gives the values for no
        // items.
        if (cacheDatas_.front())
            items.push_back(inspector::inspectorItemOf(*cacheDatas_.front()));
        values_ = inspector::inspectorValues(items, kind);
        applyValues();
        return;
    }
    // A fresh gathering, with reading positions reset, before the first step.
    filling_.emplace();
    fillNext_ = 0;
    readUpTo_ = 0;
    readsAhead_.clear();
    // The editors' enabled state is recomputed now that a fill is under way.
    updateDelegateFields();
    fillStep(fillNumber_);
}

// A flag, rating, title or tag changed from a menu, a tile or a pop-over
// shows here at once: a save that changed a shown document refreshes the
// fields, once however many saves came in the meantime.
void PropertyViewController::onLibrarySaved(const platform::Notification &notice)
{
    // Only one refresh is queued at a time, and saves made by the inspector's own edits are
    // ignored.
    if (savedChangesQueued_ || ownEditsUnderWay_ > 0)
        return;
    if (!shownChanges_.changedBy(platform::objectstore::ChangeSet::fromNotification(notice)))
        return;
    savedChangesQueued_ = true;
    // The refresh runs later on the event loop, so saves that come in a burst are covered by a
    // single refresh.
    platform::dispatch::async(this, [this] { refreshSavedChanges(); });
}

void PropertyViewController::refreshSavedChanges()
{
    savedChangesQueued_ = false;
    if (cacheDatas_.empty())
        return;
    // A refresh after a save leaves alone the text of an editor the user is typing in.
    keepEditorsInUse_ = true;
    refreshDatas();
}

// The editor holds the keyboard: what is typed there is the user's, not yet
// written.
bool PropertyViewController::holdsEdit(QWidget *editor) const
{
    const QWidget *focus = QApplication::focusWidget();
    // Focus in any child of the editor, such as its text view, counts too.
    return focus && (focus == editor || editor->isAncestorOf(focus));
}

void PropertyViewController::fillStep(quint64 fill)
{
    stepQueued_ = false;
    // Returns when the selection or a refresh has started a newer fill since this step was queued,
    // or when the fill is done.
    if (fill != fillNumber_ || !filling_)
        return;
    QElapsedTimer step;
    step.start();
    // Together with fillNext_ > firstOfStep below, this makes a step that starts at a run's
    // boundary take that run before it may yield, so the fill always advances.
    const size_t firstOfStep = fillNext_;
    while (fillNext_ < cacheDatas_.size()) {
        // Taking a run and planning the next is a step's larger part: one
        // that gathered a while already leaves it to the next step.
        if (fillNext_ == readUpTo_ && fillNext_ > firstOfStep && step.nsecsElapsed() >= stepBudget_.count() / 4)
            return queueFillStep(fill);
        // Until the next run is read, its reading resumes the fill.
        if (fillNext_ == readUpTo_ && !takeNextRun(fill))
            return;
        // Null items are skipped but still counted.
        if (const QWItemDataPtr &item = cacheDatas_[fillNext_]) {
            // Passing the gathering lets the read skip names that are no longer shared; the run
            // read ahead supplies this index's values when it has them.
            filling_->add(inspector::inspectorItemOf(
                *item, inspector::ItemDetail::Shared, &*filling_, selectionReads_.of(fillNext_)));
        }
        ++fillNext_;
        // The clock is read every 8 items and the step yields once its budget, counted in
        // nanoseconds, is spent.
        if (fillNext_ % kItemsBetweenClockReads == 0 && step.nsecsElapsed() >= stepBudget_.count())
            return queueFillStep(fill);
    }
    // All items are gathered, so the runs read ahead are no longer needed.
    readsAhead_.clear();
    values_ = inspector::inspectorValues(*filling_, isLibrary() ? InspectorKind::Library : InspectorKind::SafeBox);
    filling_.reset();
    applyValues();
}

void PropertyViewController::queueFillStep(quint64 fill)
{
    stepQueued_ = true;
    // The fill number travels with the queued step, so a step left over from an older fill returns
    // at once.
    platform::dispatch::async(this, [this, fill] { fillStep(fill); });
}

// Takes the run read next, once read, and starts reading the runs after it.
bool PropertyViewController::takeNextRun(quint64 fill)
{
    readMoreRuns(fill);
    // When the front run is still being read, the fill waits; that run's completion callback calls
    // fillStep again.
    if (readsAhead_.empty() || !readsAhead_.front().isRead())
        return false;
    selectionReads_ = std::move(readsAhead_.front());
    readsAhead_.pop_front();
    selectionReads_.take(cacheDatas_);
    // The loop calls takeNextRun again when it reaches the end of this run.
    readUpTo_ = selectionReads_.end();
    // Taking a run frees a place, so one more starts reading.
    readMoreRuns(fill);
    return true;
}

// Starts reading one more run, while fewer than the most are being read.
void PropertyViewController::readMoreRuns(quint64 fill)
{
    // The next run starts where the last queued run ends, or at readUpTo_ when none is queued.
    const size_t from = readsAhead_.empty() ? readUpTo_ : readsAhead_.back().end();
    if (readsAhead_.size() >= kRunsReadAtOnce || from >= cacheDatas_.size())
        return;
    // The first run holds 256 items and later runs 1024. With 3000 items the runs are 0–256,
    // 256–1280, 1280–2304 and 2304–3000.
    const size_t to = std::min(cacheDatas_.size(), from + (from == 0 ? kItemsReadFirst : kItemsReadTogether));
    // A selection of at most 256 items is read in one run, flagged atOnce.
    const bool atOnce = cacheDatas_.size() <= kItemsReadFirst;
    readsAhead_.emplace_back().start(cacheDatas_, from, to, *filling_, atOnce, platform::tied(this, [this, fill] {
        // Runs read meanwhile must not make steps run back to back.
        if (!stepQueued_)
            fillStep(fill);
    }));
}

void PropertyViewController::applyValues()
{
    labFileName_->setTitle(values_.fileName);
    labFileName_->setToolTip(values_.fileNameToolTip);
    labFileTypeValue_->setTitle(values_.fileType);
    labFileTypeValue_->setToolTip(values_.fileTypeToolTip);
    labSizeValue_->setTitle(values_.size);
    labDateCreateValue_->setDate(values_.dateCreated);
    labDateModifiedValue_->setDate(values_.dateModified);
    // SafeBox files keep their dates inside the image: shown, not changed.
    labDateModifiedValue_->setReadOnly(!isLibrary() || cacheDatas_.size() != 1);
    labLastOpenValue_->setTitle(values_.lastOpened);
    folderNameViewValue_->setTitle(values_.folder);
    folderNameViewValue_->setHoverEnabled(values_.folderEnabled);
    modifitedViewValue_->setTitle(values_.shortDate);
    ratingViewValue_->setRateValue(values_.rating);
    applyFlag(values_.label);
    for (Section section : {Flag, Rating, Authors, Tags, Description})
        sections_[section]->setVisible(values_.editsDocuments);
    // Both flags are cleared on use, so they affect only this one apply.
    const bool keepInUse = std::exchange(keepEditorsInUse_, false);
    const QWidget *showStored = std::exchange(showStoredIn_, nullptr);
    // An editor takes the new values unless the refresh keeps editors in use and the user is
    // typing in it. The editor whose change was refused always shows the stored values.
    if (!keepInUse || showStored == tagViewValue_ || !holdsEdit(tagViewValue_)) {
        // sourceMutileValues_ is the baseline that writeTags compares typed names against.
        sourceMutileValues_ = values_.tags;
        tagViewValue_->setTokenValues(values_.tags);
    }
    if (!keepInUse || showStored == authorViewValue_ || !holdsEdit(authorViewValue_)) {
        shownAuthors_ = values_.authors;
        authorViewValue_->setTokenValues(values_.authors);
    }
    // The description has no showStoredIn_ case: tellRefusal sets it only for tags and authors.
    if (!keepInUse || !holdsEdit(descriptionViewValue_)) {
        shownDescription_ = values_.description;
        descriptionViewValue_->setStringValue(values_.description);
    }
    // Section heights are recomputed after the texts are set.
    updateUISizeByControl(tagViewValue_);
    updateUISizeByControl(authorViewValue_);
    updateUISizeByControl(descriptionViewValue_);
    applyFrom(values_.from);
    updateDelegateFields();
    // Each apply for a single library document starts a check of its file off the interface
    // thread.
    readShownFile();
}

// A file changed outside the program (saved over by another program)
// keeps its old size and date in the library until it is read again: the
// one document shown is, off the interface thread, and what differs goes
// into its record, whose saved change the inspector then shows.
void PropertyViewController::readShownFile()
{
    if (!editsDocuments() || cacheDatas_.size() != 1 || !cacheDatas_.front())
        return;
    fileStates_.read(
        this, {cacheDatas_.front()->data()}, [this] { return documentEdits_; },
        [this](const std::vector<const DBFileInfo *> &changed) {
            // Only one record is read, so the first changed record is the shown document.
            for (const QWItemDataPtr &item : cacheDatas_)
                if (item && item->data().get() == changed.front())
                    item->reloadFileStateFromDBFileInfo();
            redrawItemViewsOf(changed);
        });
}

void PropertyViewController::applyFrom(const QString &from)
{
    labFromValue_->setTitle(from);
    const QFileInfo folder(from);
    // A link only while it names a folder that is there to be shown.
    labFromValue_->setIsLink(isLibrary() && cacheDatas_.size() == 1 && folder.isAbsolute() && folder.isDir());
    const QFont font = inspectorstyle::from(false).font;
    const int lines = QWWrapStyleLabel::lineCount(from, font, geometry::kFromWidth);
    const qreal fromHeight
        = geometry::fromRowHeight(geometry::fromTextHeight(lines, QFontMetricsF(font).lineSpacing()));
    const geometry::Details details = geometry::details(fromHeight);
    // The panel is resized before its children's frames are set, since setFrame flips against the
    // parent's height.
    fileNameContentView_->resize(details.panel.toSize());
    setFrame(fileNameContentTopView_, details.top);
    setFrame(labFromValue_, details.fromValue);
    const QRectF caption = geometry::captionFrame(0);
    // The From caption takes the top 22 points of the From row, in the captions' column.
    setFrame(labFrom_, QRectF(caption.x(), fromHeight - 22, caption.width(), 22));
    layoutViews();
}

void PropertyViewController::applyFlag(int label)
{
    flagViewValue_->setIcon(flagIcon(label));
    flagViewValue_->setTitle(labelTitle(label));
}

void PropertyViewController::clearDelegate()
{
    delegate_.clear();
    updateDelegateFields();
}

// The fields whose changes only the main window can make wait for it.
void PropertyViewController::updateDelegateFields()
{
    const bool answered = delegate() != nullptr;
    const bool library = isLibrary() && !cacheDatas_.empty();
    // Label, folder and rating changes go through the delegate, so these fields are enabled only
    // when there is one and a library selection.
    flagViewValue_->setEnabled(answered && library);
    folderNameViewValue_->setEnabled(answered && library);
    ratingViewValue_->setEnabled(answered && library);
    // The title can be edited only for a single document, and only while there is a delegate.
    labFileName_->setBoolSupportEdit(answered && cacheDatas_.size() == 1);
    // The text editors also need document edits and wait for the fill to finish, since until then
    // the shown names are not the whole selection's.
    const bool edits = documentEdits_ && library && !isFilling();
    for (QWidget *editor : std::initializer_list<QWidget *> {authorViewValue_, tagViewValue_, descriptionViewValue_})
        editor->setEnabled(edits);
}

// ---- The main window's changes --------------------------------------------------------------

bool PropertyViewController::onCoustomStyleShouldEdit(QWCoustomStyleLabel *label)
{
    return label == labFileName_ && cacheDatas_.size() == 1 && delegate();
}

void PropertyViewController::onCoustomStyleLableValueChange(QWCoustomStyleLabel *label, const QString &newValue)
{
    if (label != labFileName_ || cacheDatas_.size() != 1 || !delegate())
        return;
    delegate()->onTitleChange(this, newValue);
    // The typed title is shown at once.
    labFileName_->setTitle(newValue);
}

void PropertyViewController::onRatingViewValueChanged(QWRatingView *view)
{
    if (delegate())
        delegate()->onRateChange(this, int(view->rateValue()));
}

QMenu *PropertyViewController::folderEditorPopMenu(QWDBFolderEditor *editor)
{
    if (!isLibrary() || cacheDatas_.empty() || !delegate())
        return nullptr;
    auto *menu = new QMenu(this);
    if (editor == flagViewValue_) {
        // None comes first in the menu; each action keeps its label number in its data for
        // onFlagClick.
        for (int label : {0, 6, 7, 5, 2, 4, 3, 1}) {
            QAction *item = menu->addAction(QIcon(QPixmap::fromImage(flagIcon(label))), labelTitle(label));
            item->setData(label);
        }
        connect(menu, &QMenu::triggered, this, &PropertyViewController::onFlagClick);
        return menu;
    }
    if (editor == folderNameViewValue_) {
        // The delegate fills the folder menu's entries.
        delegate()->onFolderNameMenu(this, menu);
        connect(menu, &QMenu::triggered, this, &PropertyViewController::onFolderNameClick);
        return menu;
    }
    // Only the label and folder fields get menus.
    delete menu;
    return nullptr;
}

void PropertyViewController::onFlagClick(QAction *item)
{
    const int label = item->data().toInt();
    // The new label is shown before the delegate is told.
    applyFlag(label);
    if (delegate())
        delegate()->onFlagChange(this, label);
}

void PropertyViewController::onFolderNameClick(QAction *item)
{
    // The chosen entry's text is shown at once; its data goes to the delegate.
    folderNameViewValue_->setTitle(item->iconText());
    if (delegate())
        delegate()->onFolderChange(this, item->data());
}

// A folder no file manager could show is told, as the Document menu's
// Reveal tells its own.
void PropertyViewController::onLabFromClick()
{
    revealInFileManagerOrTell(
        {labFromValue_->title()}, [guard = QPointer<PropertyViewController>(this)](const QString &message) {
            // The pane may be gone when the message arrives.
            if (!guard)
                return;
            auto *alert = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::Ok, guard);
            // The alert is modal to the window and deletes itself when closed.
            alert->setWindowModality(Qt::WindowModal);
            alert->setAttribute(Qt::WA_DeleteOnClose);
            alert->open();
        });
}

// ---- Edits the inspector writes --------------------------------------------------------------

// A click in the grid need not take the focus: what is being edited goes
// to the documents it began on before the next ones are shown.
void PropertyViewController::commitPendingEdits()
{
    if (cacheDatas_.empty())
        return;
    // Clearing the date field's focus ends its editing before the selection changes.
    if (labDateModifiedValue_->editing())
        labDateModifiedValue_->editTextFiled()->clearFocus();
    writeDescription();
}

void PropertyViewController::onTextEditorViewTextDidChange(QTextEdit *)
{
    updateUISizeByControl(descriptionViewValue_);
}

void PropertyViewController::onTextEditorViewTextDidDone(QTextEdit *)
{
    writeDescription();
}

// Only a changed text is written: several documents with differing
// descriptions show an empty editor, and leaving it so erases nothing.
void PropertyViewController::writeDescription()
{
    // Guards against a second write while one is under way.
    if (writingDescription_ || !editsDocuments())
        return;
    const QString text = descriptionViewValue_->stringValue().trimmed();
    // Comparing trimmed texts means that added spaces alone write nothing. With differing
    // descriptions shownDescription_ is empty, so an editor left empty writes nothing.
    if (text == shownDescription_.trimmed())
        return;
    writingDescription_ = true;
    // The shown text is updated before writing, so the next comparison is made against it.
    shownDescription_ = text;
    applyToShown(documentchange::Description {text}, descriptionViewValue_);
    writingDescription_ = false;
}

void PropertyViewController::onDateTextFiledExtendChange(const QVariantMap &change)
{
    // The change names its field under "Self".
    auto *field = qobject_cast<QWDateTextFiledExtend *>(change.value(QStringLiteral("Self")).value<QObject *>());
    if (field)
        writeDate(field, change);
}

// The file takes the date first; the record follows only a file that took it.
void PropertyViewController::writeDate(QWDateTextFiledExtend *field, const QVariantMap &change)
{
    const bool modified = field == labDateModifiedValue_;
    const std::optional<QDateTime> shown = modified ? values_.dateModified : values_.dateCreated;
    const QDateTime date = change.value(QStringLiteral("DateValue")).toDateTime();
    DBFileInfo *record = cacheDatas_.size() == 1 && cacheDatas_.front() ? cacheDatas_.front()->data().get() : nullptr;
    // Only the modified date of one library document is written, and only when it differs to the
    // second. Any other change puts the shown date back into the field.
    if (!change.value(QStringLiteral("IsChange")).toBool() || !date.isValid() || !record || !editsDocuments()
        || !modified || (shown && shown->toSecsSinceEpoch() == date.toSecsSinceEpoch())) {
        field->setDate(shown);
        return;
    }
    const QString path = DBHelper::CombinFileAbsolutePath(record);
    // The file is written first; on refusal the record is left untouched and the field shows the
    // old date.
    if (!SetFileModificationDate(date, path)) {
        LogMessage(logTag, 0, QStringLiteral("the file refused the modification date %@"), date.toString(Qt::ISODate));
        field->setDate(shown);
        typedtags::showRefusal(field, platform::localized(QStringLiteral("The file's date could not be changed.")));
        return;
    }
    // The counter keeps onLibrarySaved from refreshing for this save.
    ++ownEditsUnderWay_;
    documentEdits_->apply({record}, documentchange::Date {documentchange::Date::Which::Modified, date});
    --ownEditsUnderWay_;
    // values_ is updated here, since this save triggers no refresh.
    values_.dateModified = date;
    values_.shortDate = inspector::dayText(date);
    field->setDate(date);
    modifitedViewValue_->setTitle(values_.shortDate);
    redrawItemViewsOf(cacheDatas_);
}

void PropertyViewController::onTokenEditorViewTextDidChange(QWTokenEditorView *editor)
{
    updateUISizeByControl(editor);
    // Each change of text is written at once.
    if (editor == tagViewValue_)
        writeTags();
    else if (editor == authorViewValue_)
        writeAuthors();
}

void PropertyViewController::writeTags()
{
    if (!editsDocuments())
        return;
    QString reason;
    // Names refused by typedtags put the editor back to the last accepted names.
    const std::optional<QStringList> names = typedtags::accepted(tagViewValue_->tokenValues(), &reason);
    if (!names) {
        typedtags::showRefusal(tagViewValue_, reason);
        tagViewValue_->setTokenValues(sourceMutileValues_);
        return;
    }
    // The grid follows the road's notice of the change: its items read
    // their tags again there.
    if (cacheDatas_.size() < 2) {
        if (sameNames(*names, sourceMutileValues_))
            return;
        sourceMutileValues_ = *names;
        if (const QWItemDataPtr &item = cacheDatas_.back())
            updateTagObjectToFileInfo(*names, item->data().get());
        return;
    }
    // With several documents only the differences are written: shown [a, b] and typed [b, c]
    // remove a and add c, leaving each document's other tags alone.
    const QStringList removed = namesMissingFrom(sourceMutileValues_, *names);
    const QStringList added = namesMissingFrom(*names, sourceMutileValues_);
    if (removed.isEmpty() && added.isEmpty())
        return;
    sourceMutileValues_ = *names;
    applyToShown(documentchange::TagDifference {removed, added}, tagViewValue_);
}

bool PropertyViewController::updateTagObjectToFileInfo(const QStringList &names, DBFileInfo *fileInfo)
{
    return applyToRecord(fileInfo, documentchange::Tags {names}, tagViewValue_);
}

bool PropertyViewController::updateAuthorsObjectToFileInfo(const QStringList &names, DBFileInfo *fileInfo)
{
    return applyToRecord(fileInfo, documentchange::Authors {names}, authorViewValue_);
}

// One document takes the names typed; several change by the names they
// share.
void PropertyViewController::writeAuthors()
{
    if (!editsDocuments())
        return;
    const QStringList names = authorViewValue_->tokenValues();
    if (cacheDatas_.size() >= 2) {
        // Several documents change by differences, like tags.
        updateAuthorsObjectToFileInfo(names, shownRecords());
        return;
    }
    if (sameNames(names, shownAuthors_))
        return;
    shownAuthors_ = names;
    const QWItemDataPtr &item = cacheDatas_.front();
    // The item's view is redrawn only when the record really changed.
    if (item && updateAuthorsObjectToFileInfo(names, item->data().get()))
        redrawItemViewsOf(std::vector<QWItemDataPtr> {item});
}

// Several documents with differing authors show none: what is typed is
// added to each, and only names taken away from those shown are removed,
// rather than every document taking exactly the names typed.
bool PropertyViewController::updateAuthorsObjectToFileInfo(
    const QStringList &names, const std::vector<std::shared_ptr<DBFileInfo>> &fileInfos)
{
    const QStringList removed = namesMissingFrom(shownAuthors_, names);
    const QStringList added = namesMissingFrom(names, shownAuthors_);
    if (!documentEdits_ || fileInfos.empty() || (removed.isEmpty() && added.isEmpty()))
        return false;
    shownAuthors_ = names;
    // Each document loses the removed names and gains the added ones.
    applyInSteps(fileInfos, documentchange::AuthorDifference {removed, added}, authorViewValue_);
    return true;
}

std::vector<std::shared_ptr<DBFileInfo>> PropertyViewController::shownRecords() const
{
    std::vector<std::shared_ptr<DBFileInfo>> records;
    records.reserve(cacheDatas_.size());
    for (const QWItemDataPtr &item : cacheDatas_) {
        // Items without a record are skipped.
        if (item && item->data())
            records.push_back(item->data());
    }
    return records;
}

bool PropertyViewController::applyToRecord(DBFileInfo *fileInfo, const DocumentChange &change, QWidget *near)
{
    if (!documentEdits_ || !fileInfo)
        return false;
    ++ownEditsUnderWay_;
    // A single record is changed and saved before this returns.
    const DocumentEditResult result = documentEdits_->apply({fileInfo}, change);
    --ownEditsUnderWay_;
    if (!result.saved())
        tellRefusal(near, result.saveError);
    // The result tells whether the record changed, even when the save failed.
    return result.changed;
}

// A change of tags or authors refused or not saved is taken back whole: its
// field shows again what the documents carry, not what was typed. Any other
// change stays in the records for the next save, and its editor shows it.
void PropertyViewController::tellRefusal(QWidget *near, const QString &reason)
{
    typedtags::showRefusal(near, reason);
    // Only tags and authors are reloaded after a refusal.
    if ((near != tagViewValue_ && near != authorViewValue_) || cacheDatas_.empty())
        return;
    keepEditorsInUse_ = true;
    showStoredIn_ = near;
    // The refresh keeps other editors' typing and shows the stored names in the refused field.
    refreshDatas();
}

// The documents change in steps, so that thousands of them never hold the
// interface thread; their views are redrawn once all are saved.
void PropertyViewController::applyInSteps(
    std::vector<std::shared_ptr<DBFileInfo>> records, const DocumentChange &change, QWidget *near)
{
    // Plain pointers are taken before the records are moved away, for the redraw once all steps
    // are done.
    std::vector<const DBFileInfo *> changed;
    changed.reserve(records.size());
    for (const std::shared_ptr<DBFileInfo> &record : records)
        changed.push_back(record.get());
    ++ownEditsUnderWay_;
    documentEdits_->applyInSteps(std::move(records), change,
        platform::tied(this, [this, near, changed = std::move(changed)](const DocumentEditResult &result) {
            // The counter falls only when every step has finished.
            --ownEditsUnderWay_;
            if (!result.saved())
                tellRefusal(near, result.saveError);
            redrawItemViewsOf(changed);
        }));
}

void PropertyViewController::applyToShown(const DocumentChange &change, QWidget *near)
{
    applyInSteps(shownRecords(), change, near);
}

// The views of the changed documents, wherever the grid shows them now: a
// long change may end after the selection moved on.
void PropertyViewController::redrawItemViewsOf(const std::vector<const DBFileInfo *> &records) const
{
    if (!collectionView_ || records.empty())
        return;
    const std::unordered_set<const DBFileInfo *> changed(records.begin(), records.end());
    // Only item views visible in the grid are checked.
    for (QWCollectionItemView *view : collectionView_->visibleItemViews()) {
        auto *itemView = qobject_cast<QWSectionItemView *>(view);
        if (itemView && itemView->itemData() && changed.count(itemView->itemData()->data().get()))
            itemView->update();
    }
}

void PropertyViewController::redrawItemViewsOf(const std::vector<QWItemDataPtr> &items) const
{
    std::vector<const DBFileInfo *> records;
    records.reserve(items.size());
    for (const QWItemDataPtr &item : items) {
        if (item && item->data())
            records.push_back(item->data().get());
    }
    redrawItemViewsOf(records);
}

// ---- Tokens and completion ---------------------------------------------------------------

std::unique_ptr<QWTokenAttachmentCell> PropertyViewController::onTokenEditorViewCellForString(
    QWTokenEditorView *editor, const QString &text)
{
    // Tag and author editors make different token cells.
    if (editor == tagViewValue_)
        return std::make_unique<QWTokenTagAttachmentCell>(text);
    if (editor == authorViewValue_)
        return std::make_unique<QWTokenAuthorAttachmentCell>(text);
    return nullptr;
}

std::unique_ptr<QWTokenAttachmentCell> PropertyViewController::onTokenEditorViewAttachmentType(
    QWTokenEditorView *editor, const QString &type)
{
    // A cell is rebuilt from its type name only in the editor that owns that type.
    if (editor == tagViewValue_ && type == QLatin1String("QWTokenTagAttachmentCell"))
        return std::make_unique<QWTokenTagAttachmentCell>();
    if (editor == authorViewValue_ && type == QLatin1String("QWTokenAuthorAttachmentCell"))
        return std::make_unique<QWTokenAuthorAttachmentCell>();
    return nullptr;
}

AutoCompletedWindow &PropertyViewController::completionOf(QWTokenEditorView *editor)
{
    // Any editor other than the author editor maps to the tag completion.
    return editor == authorViewValue_ ? authorCompletion_ : tagCompletion_;
}

std::optional<QString> PropertyViewController::onTokenEditorPartValueChangeValue(
    QWTokenEditorView *editor, const std::optional<QString> &value)
{
    if (editor != tagViewValue_ && editor != authorViewValue_)
        return std::nullopt;
    AutoCompletedWindow &completion = completionOf(editor);
    (&completion == &tagCompletion_ ? authorCompletion_ : tagCompletion_).close();
    const std::optional<QString> answer = completion.complete(editor, value);
    QWidget *open = completion.isOpen() ? completion.window() : nullptr;
    // The registrar is told only when the open window changes.
    if (open != registeredCompletion_.data()) {
        registeredCompletion_ = open;
        if (registerCompletionWindow_)
            registerCompletionWindow_(open);
    }
    return answer;
}

std::optional<QString> PropertyViewController::onTokenEditorPartKeyDownKeyCode(QWTokenEditorView *editor, int code)
{
    return completionOf(editor).moveByKeyCode(code);
}

void PropertyViewController::onTokenEditorAutoCompletedDone(QWTokenEditorView *)
{
    closeCompletion();
}

void PropertyViewController::onAutoCompletedViewValueChangeVC(const QString &name, AutoCompletedViewController *list)
{
    // The chosen name replaces the part being typed in the editor whose list it came from.
    if (list == tagCompletion_.list())
        tagViewValue_->updateCurrentPartValue(name);
    else if (list == authorCompletion_.list())
        authorViewValue_->updateCurrentPartValue(name);
}

void PropertyViewController::onAutoCompletedWindowResign(const QVariant &window)
{
    // Only the resignation of the registered window closes the completion.
    if (registeredCompletion_ && window.value<QObject *>() == registeredCompletion_.data())
        closeCompletion();
}

void PropertyViewController::closeCompletion()
{
    tagCompletion_.close();
    authorCompletion_.close();
    if (registeredCompletion_) {
        registeredCompletion_.clear();
        // The registrar is told that no completion window is open.
        if (registerCompletionWindow_)
            registerCompletionWindow_(nullptr);
    }
}
