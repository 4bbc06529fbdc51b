/*
 * Lays out two rows of stretch buttons. QWButtonGroups builds one button per entry in datas_,
 * sizes each to its title in the theme font and centres the row; in compact mode it shows one
 * button instead, whose menu lists the entries. QWFlaggButtonGroups builds an "All" button and
 * seven flag buttons. In both, onBtnClick highlights one button and reports to action_ only when
 * it differs from the last one clicked. QWButtonGroups is registered with the theme manager while
 * it lives and re-measures when the theme changes.
 */
#include "controls/QWButtonGroups.h"

#include "controls/SpriteCache.h"
#include "platform/foundation/Bundle.h"
#include "theme/QWThemeClass.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <cmath>

namespace {

// Places the buttons in a row centred in `width`, `gap` apart.
void centreRow(const std::vector<QWHorizontalStretchButton *> &buttons, qreal width, qreal gap)
{
    // Starting at −gap gives n − 1 gaps: widths 40 and 60 with gap 8 make a row of 108, which
    // starts at x 46 in a width of 200.
    qreal row = -gap;
    for (const QWHorizontalStretchButton *button : buttons)
        row += button->width() + gap;
    qreal x = std::round((width - row) * 0.5);
    for (QWHorizontalStretchButton *button : buttons) {
        button->move(int(x), button->y());
        x += button->width() + gap;
    }
}

// Highlights `selected` (when not null) and no other button.
void highlightOnly(const std::vector<QWHorizontalStretchButton *> &buttons, const QWHorizontalStretchButton *selected)
{
    for (QWHorizontalStretchButton *button : buttons)
        button->setIsHightlight(button == selected);
}

QFont measuringFont(const QWThemeClass *themeClass)
{
    const QVariantMap *object = themeClass ? themeClass->themeClassObject() : nullptr;
    // Without a theme class or its object, the default font at size 12 is used.
    if (!object)
        return FontRegistry::font(QString(), 0, 12);
    return FontRegistry::font(
        object->value(QStringLiteral("TextFont")).toString(), object->value(QStringLiteral("TextSize")).toDouble(), 12);
}

} // namespace

QWButtonGroups::QWButtonGroups(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    controls::installAccessibility();
    setGeometry(frame);
    // Paired with removal in the destructor.
    QWThemeManager::themeManager().addThemeObject(this);
}

QWButtonGroups::~QWButtonGroups()
{
    QWThemeManager::themeManager().removeThemeObject(this);
}

// The compact button's menu: the entries, the selected one checked.
class CompactGroupMenu : public QObject, public QWHorizontalStretchButtonDelegate {
public:
    // The stored function is called each time the button asks for its menu, so the menu is built
    // fresh for every opening.
    CompactGroupMenu(std::function<QMenu *()> menu, QObject *parent)
        : QObject(parent)
        , menu_(std::move(menu))
    {
    }
    QMenu *onHorizontalStretchButtonMenu(QWHorizontalStretchButton *) override { return menu_(); }

private:
    std::function<QMenu *()> menu_;
};

void QWButtonGroups::setupDatas(const QVariantList &datas)
{
    // The old buttons are deleted just below; clearing this first means the first click on a new
    // button always reports.
    lastClickObj_ = nullptr;
    datas_ = datas;
    // Only the entry buttons are replaced; a compact button, once made, is kept.
    for (QWHorizontalStretchButton *button : buttons_)
        delete button;
    buttons_.clear();
    for (const QVariant &value : datas_) {
        auto *button = new QWHorizontalStretchButton(QRect(0, 0, 0, int(kButtonHeight)), this);
        button->setupTargetAndAction([this](QWHorizontalStretchButton *b) { onBtnClick(b); });
        button->setTitle(value.toMap().value(QStringLiteral("Title")).toString());
        button->show();
        buttons_.push_back(button);
    }
    layoutButtons();
}

void QWButtonGroups::layoutButtons()
{
    const QFontMetricsF metrics(measuringFont(themeClass_));
    for (QWHorizontalStretchButton *button : buttons_) {
        button->setThemeClass(themeClass_);
        // Width is the rounded title advance plus kTitlePadding; the height stays kButtonHeight.
        const qreal w = std::round(metrics.horizontalAdvance(button->title().simplified())) + kTitlePadding;
        button->resize(int(w), int(kButtonHeight));
    }
    if (compactButton_) {
        compactButton_->setThemeClass(themeClass_);
        compactButton_->setTitle(compactTitle());
        // As wide as the widest entry needs, so that it keeps its place
        // whichever entry is chosen.
        compactButton_->resize(compactWidth(), int(kButtonHeight));
    }
    placeButtons();
}

void QWButtonGroups::placeButtons()
{
    // Either the entry buttons or the compact button are shown, never both.
    for (QWHorizontalStretchButton *button : buttons_)
        button->setVisible(!compact_);
    if (compactButton_)
        compactButton_->setVisible(compact_);
    if (compact_ && compactButton_)
        centreRow({compactButton_}, width(), kGap);
    else
        centreRow(buttons_, width(), kGap);
}

void QWButtonGroups::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

int QWButtonGroups::rowWidth() const
{
    // The same sum centreRow uses, held at 0 so an empty row has width 0 rather than −kGap.
    qreal row = -kGap;
    for (const QWHorizontalStretchButton *button : buttons_)
        row += button->width() + kGap;
    return int(std::max(0.0, row));
}

int QWButtonGroups::compactWidth() const
{
    // Measures every title in datas_ with the same suffix compactTitle adds.
    if (buttons_.empty())
        return 0;
    const QFontMetricsF metrics(measuringFont(themeClass_));
    qreal widest = 0;
    for (const QVariant &entry : datas_)
        widest = std::max(widest,
            metrics.horizontalAdvance(
                entry.toMap().value(QStringLiteral("Title")).toString().simplified() + QStringLiteral(" \u25BE")));
    return int(std::round(widest) + kTitlePadding);
}

void QWButtonGroups::setCompact(bool compact)
{
    // Asked again at every move of the bar's widgets: only a change re-measures.
    if (compact == compact_)
        return;
    // The compact button is made on the first switch into compact mode and kept after that.
    if (compact && !compactButton_) {
        compactButton_ = new QWHorizontalStretchButton(QRect(0, 0, 0, int(kButtonHeight)), this);
        compactButton_->setObjectName(QStringLiteral("compactGroupButton"));
        compactButton_->setDelegate(new CompactGroupMenu([this] { return compactMenu(); }, this));
        // It is always highlighted, as it stands for the current choice.
        compactButton_->setIsHightlight(true);
    }
    compact_ = compact;
    layoutButtons();
}

// The selected entry's title with a mark that a menu opens; the first
// entry's when none is selected.
QString QWButtonGroups::compactTitle() const
{
    // The first button is shown when none is highlighted; null when there are none.
    const QWHorizontalStretchButton *shown = buttons_.empty() ? nullptr : buttons_.front();
    for (const QWHorizontalStretchButton *button : buttons_)
        if (button->isHightlight()) {
            shown = button;
            break;
        }
    return shown ? shown->title().simplified() + QStringLiteral(" \u25BE") : QString();
}

QMenu *QWButtonGroups::compactMenu()
{
    // One menu is kept and refilled at each opening, so its check marks follow the current
    // highlight.
    if (!compactMenu_)
        compactMenu_ = new QMenu(this);
    compactMenu_->clear();
    for (QWHorizontalStretchButton *button : buttons_) {
        QAction *item = compactMenu_->addAction(button->title());
        item->setCheckable(true);
        item->setChecked(button->isHightlight());
        connect(item, &QAction::triggered, this, [this, button] { onBtnClick(button); });
    }
    return compactMenu_;
}

void QWButtonGroups::onBtnClick(QWHorizontalStretchButton *button)
{
    highlightOnly(buttons_, button);
    if (compactButton_)
        compactButton_->setTitle(compactTitle());
    const auto at = std::find(buttons_.begin(), buttons_.end(), button);
    // Reports only a new choice. The index into buttons_ picks the entry in datas_; value() gives
    // an empty map when datas_ is shorter.
    if (button != lastClickObj_ && action_ && at != buttons_.end())
        action_(datas_.value(int(at - buttons_.begin())).toMap());
    lastClickObj_ = button;
}

void QWButtonGroups::selectByTag(qint64 tag)
{
    const QWHorizontalStretchButton *selected = nullptr;
    // Stops at the first entry whose Tag matches and stays within both lists; no match clears
    // every highlight.
    for (int i = 0; i < datas_.size() && size_t(i) < buttons_.size() && !selected; ++i)
        if (datas_[i].toMap().value(QStringLiteral("Tag")).toLongLong() == tag)
            selected = buttons_[size_t(i)];
    currentTag_ = tag;
    highlightOnly(buttons_, selected);
    if (compactButton_)
        compactButton_->setTitle(compactTitle());
    // Cleared so a following click reports even on the button just selected.
    lastClickObj_ = nullptr;
}

void QWButtonGroups::themeUpdate()
{
    // A class the new theme lacks is kept rather than lost.
    if (!themeClass_)
        return;
    // Looked up again by name, so the class current in the new theme is used.
    if (QWThemeClass *current = QWThemeClass::themeClassWithName(themeClass_->themeClassName()))
        themeClass_ = current;
    layoutButtons();
    update();
}

// ---------------------------------------------------------------------------

QWFlaggButtonGroups::QWFlaggButtonGroups(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    controls::installAccessibility();
    setGeometry(frame);
    initData();
}

void QWFlaggButtonGroups::initData()
{
    lastClickObj_ = nullptr;
    const auto report = [this](QWHorizontalStretchButton *b) { onBtnClick(b); };
    const QString title = platform::localized(QStringLiteral("All"));
    // The "All" button is its title's width in the application font plus 24.
    const qreal w = std::round(QFontMetricsF(QApplication::font()).horizontalAdvance(title)) + 24.0;
    auto *all = new QWHorizontalStretchButton(QRect(0, 0, int(w), 18), this);
    all->setupTargetAndAction(report);
    all->setTitle(title);
    buttons_.push_back(all);
    static const char *const names[] = {"Flag 1", "Flag 2", "Flag 3", "Flag 4", "Flag 5", "Flag 6", "Flag 7"};
    for (int i = 0; i < 7; ++i) {
        // Flags are 36 wide on a 44 step, so 8 apart: with w 50 flag 0 starts at 58 and flag 1 at
        // 102, before centreRow moves the whole row.
        auto *flag = new QWHorizontalStretchButton(QRect(int(w + 8.0 + 44.0 * i), 0, 36, 18), this);
        flag->setupTargetAndAction(report);
        // Flag i takes the i-th 18 × 18 cell of one sprite image.
        flag->setIcon(controls::spriteFromBundle(QStringLiteral("flag_images.png"), QRectF(18 * i, 0, 18, 18)));
        flag->setAccessibleName(platform::localized(QString::fromLatin1(names[i])));
        buttons_.push_back(flag);
    }
    centreRow(buttons_, width(), 8.0);
}

void QWFlaggButtonGroups::onBtnClick(QWHorizontalStretchButton *button)
{
    highlightOnly(buttons_, button);
    const auto at = std::find(buttons_.begin(), buttons_.end(), button);
    if (button != lastClickObj_ && action_ && at != buttons_.end())
        action_(int(at - buttons_.begin()));
    lastClickObj_ = button;
}

void QWFlaggButtonGroups::selectByIndex(qint64 index)
{
    // An index outside the buttons changes nothing.
    if (index < 0 || index >= qint64(buttons_.size()))
        return;
    highlightOnly(buttons_, buttons_[size_t(index)]);
}
