#include "search/SearchResultViewController.h"

#include "controls/ThemePalette.h"
#include "platform/foundation/Bundle.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The pop-over windows of the application carry this property (see QWApp).
constexpr const char *kPopoverWindowProperty = "QWPopoverWindow";

QString iconTextOf(SearchSuggestions::Row::Kind kind)
{
    switch (kind) {
    case SearchSuggestions::Row::Tag:
        return QStringLiteral("#");
    case SearchSuggestions::Row::FileType:
        return QStringLiteral(".");
    case SearchSuggestions::Row::Author:
        return QStringLiteral("@");
    default:
        return {};
    }
}

} // namespace

SearchResultViewController::SearchResultViewController(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    setPalette(themepalette::paletteOfCurrentTheme());
    // The chosen tab and row wear the selection blue of the suggestion list.
    setStyleSheet(QStringLiteral("QToolButton:checked { background: rgb(52, 145, 250); color: white; border: none;"
                                 " border-radius: 3px; }"
                                 "QListWidget::item:selected { background: rgb(52, 145, 250); color: white; }"));
    setFocusPolicy(Qt::NoFocus);
    setProperty(kPopoverWindowProperty, true);
    setAccessibleName(platform::localized(QStringLiteral("Search Suggestions")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(4);
    tableView_ = new QListWidget(this);
    tableView_->setFocusPolicy(Qt::NoFocus);
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setAccessibleName(platform::localized(QStringLiteral("Suggestions")));
    layout->addWidget(tableView_);
    auto *tabs = new QHBoxLayout;
    tabs->addStretch();
    const std::pair<int, const char *> kinds[] = {{SearchSuggestions::Tags, "Tags"},
        {SearchSuggestions::FileTypes, "File Types"}, {SearchSuggestions::Authors, "Authors"}};
    for (const auto &[dataType, title] : kinds) {
        auto *tab = new QToolButton(this);
        tab->setText(iconTextOf(SearchSuggestions::Row::Kind(dataType)));
        tab->setAccessibleName(platform::localized(QString::fromLatin1(title)));
        tab->setCheckable(true);
        tab->setFocusPolicy(Qt::NoFocus);
        tab->setFixedSize(34, 22);
        connect(tab, &QToolButton::clicked, this, [this, type = dataType] { selectTab(type); });
        tabs->addWidget(tab);
        tabs->addSpacing(22);
        tabs_.append(tab);
    }
    tabs->addStretch();
    layout->addLayout(tabs);
    connect(tableView_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QString value = suggestions_.valueOfRow(tableView_->row(item));
        if (onValueChange_ && !value.isEmpty())
            onValueChange_(value);
    });
    suggestions_.selectDataType(SearchSuggestions::Tags);
    reloadRows();
}

QString SearchResultViewController::doSearchValue(const QString &text)
{
    const QString completion = suggestions_.doSearchValue(text);
    reloadRows();
    return completion;
}

QString SearchResultViewController::doMoveRecordByKeyCode(int key)
{
    const QString value = suggestions_.doMoveRecordByKeyCode(key);
    if (!value.isNull()) {
        tableView_->setCurrentRow(suggestions_.selectedRow());
        tableView_->scrollToItem(tableView_->currentItem());
    }
    return value;
}

void SearchResultViewController::selectTab(int dataType)
{
    suggestions_.selectDataType(dataType);
    reloadRows();
}

void SearchResultViewController::reloadRows()
{
    tableView_->clear();
    for (int row = 0; row < suggestions_.rows().size(); ++row) {
        const auto kind = suggestions_.rows().at(row).kind;
        const QString mark = iconTextOf(kind);
        auto *item = new QListWidgetItem(
            mark.isEmpty() ? suggestions_.titleOfRow(row) : mark + u' ' + suggestions_.titleOfRow(row), tableView_);
        item->setSizeHint(QSize(0, SearchSuggestions::kRowHeight));
    }
    if (suggestions_.selectedRow() >= 0)
        tableView_->setCurrentRow(suggestions_.selectedRow());
    for (int index = 0; index < tabs_.size(); ++index)
        tabs_.at(index)->setChecked(suggestions_.dataType() == index + 1);
    resize(suggestions_.contentSize());
}

void SearchResultViewController::popUpBelow(const QRect &anchor)
{
    move(anchor.left(), anchor.bottom() + 2);
    show();
}
