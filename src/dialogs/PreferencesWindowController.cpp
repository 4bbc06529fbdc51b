/*
 * Runs the preferences window: a tool bar of five exclusive, checkable pane actions, of which only
 * one pane sits in the layout at a time, so the fixed-size window takes that pane's size. Every
 * pane is built in the constructor and kept hidden, but the Source setup view, the flag names and
 * the format list are filled only when their pane is first shown. Flag names are checked against
 * the other labels when a field is left and again when the window closes; a taken name keeps the
 * window open on the Flags pane. Theme and mail program are stored as soon as they are picked. A
 * library change is stored at once and then offered as a restart, and declining it puts the
 * previous path back. Format choices and flag names are written once, by saveOnClose, from
 * closeEvent or done.
 */
#include "dialogs/PreferencesWindowController.h"

#include "controls/FileManagerReveal.h"
#include "controls/FlagSwatch.h"
#include "controls/ScreenPlacement.h"
#include "database/DataBaseEngine.h"
#include "dialogs/DialogAlert.h"
#include "dialogs/DialogSheet.h"
#include "dialogs/DialogsHost.h"
#include "dialogs/DocumentSources.h"
#include "dialogs/FolderChooser.h"
#include "dialogs/FormatListViewCell.h"
#include "dialogs/SourceSetupViewController.h"
#include "import/ImportSettings.h"
#include "import/QWFileFormatManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FlagConfig.h"
#include "support/LibraryFolder.h"
#include "support/QWQueryMailClient.h"
#include "support/SendMailClient.h"
#include "support/SupportSettings.h"
#include "support/TakenName.h"
#include "support/Utilities.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

using platform::localized;
using namespace std::chrono_literals;

namespace {

// A row of the Formats list: a kind's name and its check box.
constexpr int kFormatRowWidth = 200;
constexpr int kFormatRowHeight = 30;
// Between push buttons side by side.
constexpr int kButtonSpacing = 12;

// One tool-bar entry: the untranslated pane name, its tool tip, and the two names passed to
// documentsources::bundleIcon for its icon.
struct PaneRow {
    const char *name;
    const char *toolTip;
    const char *image;
    const char *themeIcon;
};

// The panes in tool-bar order; each name, localised, is the pane's identifier.
const PaneRow kPanes[] = {
    {"General", "Theme, mail program and library", "general", "preferences-system"},
    {"Source", "Document sources", "sources", "folder-remote"},
    {"Flags", "Names of the colour labels", "flags", "flag"},
    {"Formats", "Kinds of documents the library accepts", "format", "text-x-generic"},
    {"Advanced", "Advanced settings", "advanced", "preferences-other"},
};

// The order the flags pane lists the seven labels in.
const int kFlagOrder[] = {6, 7, 5, 2, 4, 3, 1};
// Enforced twice: by each field's maximum length while typing, and by cleanedFlagName on any text
// that is checked or stored.
constexpr int kFlagNameLimit = 64;

// The icon a desktop entry names, when the desktop's icon theme has it.
QIcon desktopEntryIcon(const QString &entryPath)
{
    // Anything but a .desktop file gives no icon, including the empty string that an empty list of
    // found programs yields.
    if (!entryPath.endsWith(QLatin1String(".desktop")))
        return {};
    QSettings entry(entryPath, QSettings::IniFormat);
    const QString icon = entry.value(QStringLiteral("Desktop Entry/Icon")).toString();
    if (icon.isEmpty())
        return {};
    // An absolute Icon value is loaded as a file; a bare name is looked up in the current icon
    // theme.
    return QFileInfo(icon).isAbsolute() ? QIcon(icon) : QIcon::fromTheme(icon);
}

// Every pane gets the same margins, so switching panes changes only the content's size.
QWidget *paneWithLayout(QLayout *layout)
{
    auto *pane = new QWidget;
    pane->setLayout(layout);
    layout->setContentsMargins(24, 20, 24, 20);
    return pane;
}

} // namespace

// The pane's position in kPanes, in makers and in paneNames_ is its Pane value, so all three must
// keep the same order.
PreferencesWindowController::PreferencesWindowController(DialogsHost &host, Pane first, QWidget *parent)
    : QDialog(parent)
    , host_(host)
{
    setAccessibleName(localized(QStringLiteral("Preferences")));
    toolBarControl_ = new QToolBar(this);
    toolBarControl_->setObjectName(QStringLiteral("preferencePanes"));
    toolBarControl_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBarControl_->setIconSize(QSize(32, 32));
    toolBarControl_->setMovable(false);
    toolBarControl_->setAccessibleName(localized(QStringLiteral("Preference panes")));
    auto *exclusive = new QActionGroup(this);
    paneHolder_ = new QVBoxLayout;
    paneHolder_->setContentsMargins(0, 0, 0, 0);
    // Same order as kPanes: makers[index] builds the pane for kPanes[index].
    const std::function<QWidget *()> makers[] = {[this] { return makeGeneralPane(); },
        [this] { return makeSourcePane(); }, [this] { return makeFlagsPane(); }, [this] { return makeFormatsPane(); },
        [this] { return makeAdvancedPane(); }};
    for (size_t index = 0; index < std::size(kPanes); ++index) {
        const PaneRow &row = kPanes[index];
        const QString name = localized(QLatin1String(row.name));
        paneNames_.append(name);
        QAction *item = toolBarControl_->addAction(
            documentsources::bundleIcon(QLatin1String(row.image), QLatin1String(row.themeIcon)), name);
        item->setToolTip(localized(QLatin1String(row.toolTip)));
        item->setCheckable(true);
        exclusive->addAction(item);
        // The action itself is passed, so the pane is found by its localised text.
        connect(item, &QAction::triggered, this, [this, item] { switchViews(item); });
        items_.insert(name, item);
        paneViews_.append(makers[index]());
        // Parenting to the window keeps a pane alive while it is out of paneHolder_; hidden panes
        // take no room.
        paneViews_.last()->setParent(this);
        paneViews_.last()->hide();
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBarControl_);
    layout->addLayout(paneHolder_, 1);
    // With a fixed-size constraint the window follows its layout's size hint, so each switch
    // resizes it to the pane shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Needs mailClientPopButton_, which only makeGeneralPane creates.
    fillMailClients();
    switchToPane(first);
}

PreferencesWindowController::~PreferencesWindowController() = default;

QString PreferencesWindowController::paneName(Pane pane) const
{
    // An index out of range gives an empty name, which switchViewsWithTabName ignores.
    return paneNames_.value(int(pane));
}

QString PreferencesWindowController::currentPaneName() const
{
    // A negative currentPane_ gives an empty name.
    return paneNames_.value(currentPane_);
}

QList<QAction *> PreferencesWindowController::toolBarItems() const
{
    return toolBarControl_->actions();
}

void PreferencesWindowController::switchToPane(Pane pane)
{
    switchViewsWithTabName(paneName(pane));
}

void PreferencesWindowController::switchViews(const QAction *sender)
{
    // A null sender falls back to the General pane.
    switchViewsWithTabName(sender ? sender->text() : paneName(Pane::General));
}

void PreferencesWindowController::switchToSourceView()
{
    // The switch waits half a second instead of happening at once.
    QTimer::singleShot(500ms, this, [this] { switchToPane(Pane::Source); });
}

void PreferencesWindowController::switchViewsWithTabName(const QString &name)
{
    // Panes are found by their localised name; a name not in paneNames_ changes nothing.
    const int index = int(paneNames_.indexOf(name));
    if (index < 0)
        return;
    setWindowTitle(name);
    if (QAction *item = items_.value(name))
        item->setChecked(true);
    // The source setup view is made only when the Source pane is first shown, and added to the
    // pane's own layout.
    if (index == int(Pane::Source) && !sourceSetupVC_) {
        sourceSetupVC_ = new SourceSetupViewController(viewSource_);
        viewSource_->layout()->addWidget(sourceSetupVC_);
    }
    // Filled once: names typed there and not yet stored stay when the
    // pane is left and shown again.
    if (index == int(Pane::Flags) && !flagsFilled_)
        fillFlags();
    if (index == int(Pane::Formats) && !formatsShown_)
        fillFormats();
    // Kept so the resized window can be placed relative to where it stood before the switch.
    const QRect before = geometry();
    // Only the pane shown is in the window, so the window takes its size.
    if (currentPane_ >= 0) {
        paneHolder_->removeWidget(paneViews_[currentPane_]);
        paneViews_[currentPane_]->hide();
    }
    currentPane_ = index;
    paneHolder_->addWidget(paneViews_[index]);
    paneViews_[index]->show();
    // Before the window is shown, the size is worked out on showing instead, and nothing needs
    // moving.
    if (isVisible()) {
        adjustSize();
        screenplacement::keepTopAndCentre(this, before);
    }
}

QWidget *PreferencesWindowController::makeGeneralPane()
{
    auto *form = new QFormLayout;
    form->setVerticalSpacing(12);
    auto *themes = new QHBoxLayout;
    themeMaxtrix_ = new QButtonGroup(this);
    // Button ids are the tags btnSwitchThemeClick reads: 1 for Dark, 2 for Light.
    const std::pair<int, const char *> choices[] = {{1, "Dark"}, {2, "Light"}};
    for (const auto &[tag, title] : choices) {
        auto *choice = new QRadioButton(localized(QLatin1String(title)));
        themeMaxtrix_->addButton(choice, tag);
        themes->addWidget(choice);
    }
    themes->addStretch();
    // Any theme name other than "dark" checks Light.
    themeMaxtrix_->button(host_.themeName() == QLatin1String("dark") ? 1 : 2)->setChecked(true);
    connect(themeMaxtrix_, &QButtonGroup::idClicked, this, &PreferencesWindowController::btnSwitchThemeClick);
    form->addRow(localized(QStringLiteral("Theme:")), themes);

    mailClientPopButton_ = new QComboBox;
    mailClientPopButton_->setAccessibleName(localized(QStringLiteral("Mail program")));
    form->addRow(localized(QStringLiteral("Mail program:")), mailClientPopButton_);

    libraryPath_ = new QLabel;
    libraryPath_->setTextFormat(Qt::PlainText);
    // showLibraryPath elides to the label's width, which this fixes at 320 before the first text
    // goes in.
    libraryPath_->setFixedWidth(320);
    showLibraryPath();
    libraryPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *reveal = new QPushButton(localized(QStringLiteral("Show")));
    reveal->setAccessibleName(localized(QStringLiteral("Show the library in the file manager")));
    connect(reveal, &QPushButton::clicked, this, &PreferencesWindowController::pathControlDoubleClick);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(libraryPath_, 1);
    pathRow->addWidget(reveal);
    form->addRow(localized(QStringLiteral("Library:")), pathRow);
    auto *create = new QPushButton(localized(QStringLiteral("Create New Library...")));
    auto *choose = new QPushButton(localized(QStringLiteral("Choose Library...")));
    connect(create, &QPushButton::clicked, this, &PreferencesWindowController::menuCreateNewLibraryClick);
    connect(choose, &QPushButton::clicked, this, &PreferencesWindowController::btnChooseLibrary);
    auto *libraryButtons = new QHBoxLayout;
    libraryButtons->setSpacing(kButtonSpacing);
    libraryButtons->addWidget(create);
    libraryButtons->addWidget(choose);
    libraryButtons->addStretch();
    // An empty label puts the library buttons under the field column, beside no text.
    form->addRow(QString(), libraryButtons);
    QWidget *pane = paneWithLayout(form);
    pane->setMinimumWidth(520);
    return pane;
}

QWidget *PreferencesWindowController::makeSourcePane()
{
    auto *layout = new QVBoxLayout;
    viewSource_ = paneWithLayout(layout);
    // Empty until the Source pane is first shown, when switchViewsWithTabName adds the setup view.
    viewSource_->setMinimumSize(560, 420);
    return viewSource_;
}

QWidget *PreferencesWindowController::makeFlagsPane()
{
    auto *form = new QFormLayout;
    // Said when typing or pasting went past the limit, until a name fits again.
    auto *cut = new QLabel(
        localized(QStringLiteral("A flag name has at most %1 characters: the rest was left out.")).arg(kFlagNameLimit));
    cut->setObjectName(QStringLiteral("flagNameCut"));
    cut->setWordWrap(true);
    cut->hide();
    flagNameTaken_ = new QLabel;
    flagNameTaken_->setObjectName(QStringLiteral("flagNameTaken"));
    flagNameTaken_->setWordWrap(true);
    flagNameTaken_->hide();
    for (const int label : kFlagOrder) {
        auto *field = new QLineEdit;
        // Typing or pasting beyond this length is cut off by the field, which emits inputRejected
        // and so shows the notice.
        field->setMaxLength(kFlagNameLimit);
        connect(field, &QLineEdit::inputRejected, cut, &QWidget::show);
        // The notice goes away once an edit leaves the text shorter than the limit.
        connect(field, &QLineEdit::textEdited, cut, [cut](const QString &text) {
            if (text.size() < kFlagNameLimit)
                cut->hide();
        });
        // Any edit clears an earlier taken-name message, which acceptFlagName shows again if still
        // needed.
        connect(field, &QLineEdit::textEdited, flagNameTaken_, &QWidget::hide);
        // A name longer than the field reads from its start once left.
        connect(field, &QLineEdit::editingFinished, this, [this, field, label] {
            acceptFlagName(label);
            field->setCursorPosition(0);
        });
        field->setAccessibleName(localized(QStringLiteral("Name of label %1")).arg(label));
        auto *icon = new QLabel;
        // The pixmap is made at the window's device pixel ratio so the swatch is sharp on
        // high-density screens.
        icon->setPixmap(flagSwatchIcon(label).pixmap(QSize(16, 20), devicePixelRatioF()));
        auto *row = new QHBoxLayout;
        row->addWidget(icon);
        row->addWidget(field, 1);
        form->addRow(row);
        // Fields are keyed by label number, not by row, as kFlagOrder is not numeric order.
        flagFields_.insert(label, field);
    }
    form->addRow(cut);
    form->addRow(flagNameTaken_);
    QWidget *pane = paneWithLayout(form);
    pane->setMinimumWidth(360);
    return pane;
}

QWidget *PreferencesWindowController::makeFormatsPane()
{
    auto *layout = new QVBoxLayout;
    layout->addWidget(new QLabel(localized(QStringLiteral("Kinds of documents the library accepts:"))));
    // Rows are added by fillFormats when the pane is first shown.
    formatTableView_ = new QListWidget;
    formatTableView_->setAccessibleName(localized(QStringLiteral("Document kinds")));
    formatTableView_->setMinimumSize(360, 320);
    layout->addWidget(formatTableView_);
    return paneWithLayout(layout);
}

QWidget *PreferencesWindowController::makeAdvancedPane()
{
    auto *layout = new QVBoxLayout;
    auto *text = new QLabel(localized(
        QStringLiteral("To rebuild the content index or every preview, hold Ctrl and Alt while Paperloft 2 starts.")));
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch();
    QWidget *pane = paneWithLayout(layout);
    pane->setMinimumWidth(420);
    return pane;
}

// Long paths keep their beginning and their end; the whole one is its tip.
void PreferencesWindowController::showLibraryPath()
{
    const QString path = LibraryFolderPath();
    // Elided to the label's current width; the full path stays reachable through the tip and the
    // accessible name.
    libraryPath_->setText(libraryPath_->fontMetrics().elidedText(path, Qt::ElideMiddle, libraryPath_->width()));
    libraryPath_->setToolTip(path);
    libraryPath_->setAccessibleName(path);
}

QLineEdit *PreferencesWindowController::flagField(int label) const
{
    return flagFields_.value(label);
}

// Marked filled before the loop, so later visits keep what the user typed.
void PreferencesWindowController::fillFlags()
{
    flagsFilled_ = true;
    for (const int label : kFlagOrder) {
        QLineEdit *field = flagFields_.value(label);
        field->setText(FlagNameForFlag(label));
        field->setCursorPosition(0);
        // The stored name is the first accepted one, so labelNamed compares against it until an
        // edit is accepted.
        acceptedFlagNames_.insert(label, field->text());
    }
}

// Returns the label, other than besides, whose accepted name matches name regardless of case, or 0
// for none; labels are 1 to 7, so 0 is never a label. Example: with label 6 accepted as "Red",
// labelNamed("red", 7) returns 6.
int PreferencesWindowController::labelNamed(const QString &name, int besides) const
{
    for (const int label : kFlagOrder) {
        if (label == besides)
            continue;
        // Another label's name is the one it was last accepted with: a name
        // still being typed there, and refused at close, takes nothing.
        QString named = cleanedFlagName(acceptedFlagNames_.value(label));
        // A blank accepted name stands for the label's stored name, so that name still counts as
        // taken.
        if (named.isEmpty())
            named = FlagNameForFlag(label);
        if (named.compare(name, Qt::CaseInsensitive) == 0)
            return label;
    }
    return 0;
}

bool PreferencesWindowController::acceptFlagName(int label)
{
    QLineEdit *field = flagFields_.value(label);
    const QString name = cleanedFlagName(field->text());
    // A blank field is accepted: nothing is stored for it, and the label keeps its stored name.
    if (name.isEmpty() || labelNamed(name, label) == 0) {
        // The raw text is kept; cleaning happens again whenever it is compared or stored.
        acceptedFlagNames_.insert(label, field->text());
        return true;
    }
    // A taken name is undone to the last accepted text, or to the stored name when none was
    // accepted.
    field->setText(acceptedFlagNames_.value(label, FlagNameForFlag(label)));
    flagNameTaken_->setText(takenNameMessage(name));
    flagNameTaken_->show();
    return false;
}

// A name still being typed as the window closes is refused as leaving its
// field would refuse it; the window then stays open on the Flags pane to
// say why, rather than drop the name unsaid. Closing it again keeps the
// names the fields read then.
bool PreferencesWindowController::refuseTakenFlagNamesAtClose()
{
    bool refused = false;
    // acceptFlagName comes first so every label is checked; refused || acceptFlagName would stop
    // at the first refusal and leave later fields unchecked.
    for (const int label : kFlagOrder)
        refused = !acceptFlagName(label) || refused;
    if (refused)
        switchToPane(Pane::Flags);
    return refused;
}

// Returns the name to write for label, or an empty string when there is nothing to write: a blank
// field, a name equal to the stored one, or a name another label has.
QString PreferencesWindowController::flagNameToStore(int label) const
{
    const QString name = cleanedFlagName(flagFields_.value(label)->text());
    if (name.isEmpty() || name == FlagNameForFlag(label) || labelNamed(name, label) != 0)
        return {};
    return name;
}

// The observer is registered only here and removed in saveOnClose, so only a shown list is tracked
// and saved.
void PreferencesWindowController::fillFormats()
{
    formatsShown_ = true;
    platform::NotificationCenter::defaultCenter().observe(this, FormatListViewCell::kCheckChangeNotification,
        [this](const platform::Notification &notification) { onFormatListViewCellCheckChange(notification); });
    const QWFileFormatManager &formats = QWFileFormatManager::fileFormatManager();
    unSupportKindIDS_ = formats.unSupportKindIDS();
    for (const QString &name : formats.kindList()) {
        const int identifier = formats.kindIDByKindName(name);
        auto *row = new FormatListViewCell(name, identifier, formatTableView_);
        // unSupportKindIDS_ holds kind ids as decimal strings; a checked row is a kind the library
        // accepts.
        row->setCheckState(unSupportKindIDS_.contains(QString::number(identifier)) ? Qt::Unchecked : Qt::Checked);
        row->setSizeHint(QSize(kFormatRowWidth, kFormatRowHeight));
    }
}

void PreferencesWindowController::onFormatListViewCellCheckChange(const platform::Notification &notification)
{
    // The notification carries the cell as a void pointer; the row check below drops cells that
    // belong to another list.
    auto *cell = static_cast<FormatListViewCell *>(notification.object.value<void *>());
    if (formatTableView_->row(cell) < 0)
        return; // a cell of another list
    const QString identifier = QString::number(cell->kindID());
    // Each check change toggles the id: removed if it was unsupported, otherwise added.
    if (!unSupportKindIDS_.removeOne(identifier))
        unSupportKindIDS_.append(identifier);
}

void PreferencesWindowController::fillMailClients()
{
    const std::pair<QString, QString> programs[] = {
        {SendMailClient::kDefaultMailProgramID, localized(QStringLiteral("Default mail program"))},
        {SendMailClient::kThunderbirdID, QStringLiteral("Thunderbird")},
        {SendMailClient::kEvolutionID, QStringLiteral("Evolution")},
    };
    // A QComboBox's default model is a QStandardItemModel, whose items can be disabled one by one.
    auto *model = qobject_cast<QStandardItemModel *>(mailClientPopButton_->model());
    const QString stored = SupportSettings::defaultMailClient();
    int selected = 0;
    for (const auto &[identifier, title] : programs) {
        const bool isDefault = identifier == SendMailClient::kDefaultMailProgramID;
        const QStringList found = isDefault ? QStringList {QWQueryMailClient::defaultMailClient()}
                                            : QWQueryMailClient::foundApplications(identifier);
        // The icon comes from the last desktop entry found; with none found, the item has no icon.
        mailClientPopButton_->addItem(desktopEntryIcon(found.value(found.size() - 1)), title, identifier);
        const int index = mailClientPopButton_->count() - 1;
        // The default entry stays enabled; the others only when an installed program was found.
        const bool available = isDefault || !found.isEmpty();
        model->item(index)->setEnabled(available);
        // A stored program that is not installed leaves the default entry, index 0, selected.
        if (available && identifier == stored)
            selected = index;
    }
    mailClientPopButton_->setCurrentIndex(selected);
    // activated fires only on a user's choice, so filling and selecting here write nothing.
    connect(mailClientPopButton_, &QComboBox::activated, this, &PreferencesWindowController::btnMailClientChange);
}

int PreferencesWindowController::selectedThemeTag() const
{
    return themeMaxtrix_->checkedId();
}

void PreferencesWindowController::btnSwitchThemeClick(int tag)
{
    // Tag 2 is Light and every other tag Dark; the matching button is checked so a direct call
    // keeps the group in step.
    const QString name = tag == 2 ? QStringLiteral("light") : QStringLiteral("dark");
    themeMaxtrix_->button(tag == 2 ? 2 : 1)->setChecked(true);
    QWThemeManager::themeManager().updateThemeByName(name);
    host_.setThemeName(name);
}

void PreferencesWindowController::btnMailClientChange(int index)
{
    // Stores the program identifier kept as the item's data, not its title.
    SupportSettings::setDefaultMailClient(mailClientPopButton_->itemData(index).toString());
}

void PreferencesWindowController::setFolderChooser(std::function<QString(const QString &, bool)> chooser)
{
    chooser_ = std::move(chooser);
}

void PreferencesWindowController::setMessagePresenter(
    std::function<void(const QString &, const QString &, std::function<void(bool)>)> presenter)
{
    presenter_ = std::move(presenter);
}

QString PreferencesWindowController::chooseFolder(const QString &title, bool createAllowed)
{
    return chooseLibraryFolder(this, title, createAllowed, chooser_);
}

void PreferencesWindowController::menuCreateNewLibraryClick()
{
    const QString folder = chooseFolder(localized(QStringLiteral("Create New Library")), true);
    if (folder.isEmpty())
        return;
    // As in the start-up window, the new library is a fixed-name folder inside the chosen one, and
    // it counts as a first run.
    changeLibrary(QDir::cleanPath(folder) + QStringLiteral("/Paperloft 2 Library"), true);
}

void PreferencesWindowController::btnChooseLibrary()
{
    const QString folder = chooseFolder(localized(QStringLiteral("Choose Library")), false);
    if (folder.isEmpty())
        return;
    if (!DataBaseEngine::isValidDatabase(folder)) {
        const QString message = localized(QStringLiteral("InvalidLibraryStr"));
        const QString detail = localized(QStringLiteral("InvalidLibraryTextStr"));
        if (presenter_)
            presenter_(message, detail, {});
        else
            dialogalert::show(this, localized(QStringLiteral("Choose Library")), message, detail);
        return;
    }
    // An existing library is no first run: only a new one is.
    changeLibrary(QDir::cleanPath(folder), false);
}

// The library open now is no change: there is nothing to restart for.
void PreferencesWindowController::changeLibrary(const QString &library, bool firstRun)
{
    // A no-op when the path resolves to the library open now.
    if (isOpenLibrary(library))
        return;
    // Kept so a declined restart can put it back.
    const QString previous = SupportSettings::libraryPath();
    SupportSettings::setLibraryPath(library);
    if (firstRun)
        host_.setProgramIsFirstRun(true);
    // Written to disk before the restart is offered, so a relaunch starts with the new path.
    platform::settings().synchronize();
    offerRelaunch([this, previous, firstRun] {
        // Declined: the next start opens the library this run has open.
        SupportSettings::setLibraryPath(previous);
        if (firstRun)
            host_.setProgramIsFirstRun(false);
        platform::settings().synchronize();
        showLibraryPath();
    });
}

bool PreferencesWindowController::isOpenLibrary(const QString &library)
{
    const QString open = LibraryFolderPath();
    // canonicalFilePath resolves links and is empty for a path that does not exist, such as a new
    // library not yet made; then the cleaned paths are compared as text.
    const QString openTarget = QFileInfo(open).canonicalFilePath();
    const QString target = QFileInfo(library).canonicalFilePath();
    if (!openTarget.isEmpty() && !target.isEmpty())
        return openTarget == target;
    return QDir::cleanPath(open) == QDir::cleanPath(library);
}

// The restart is the OK button's alone: Escape, Cancel or closing the alert
// leave the program running over the library it has open.
void PreferencesWindowController::offerRelaunch(std::function<void()> declined)
{
    // The label shows the new path right away; the declined callback shows the old one again.
    showLibraryPath();
    // The question comes 700 ms after the folder panel closes.
    platform::dispatch::after(700ms, this, [this, declined = std::move(declined)] {
        const QString message
            = localized(QStringLiteral("Require relaunch Paperloft to complete change library localtion."));
        const QString detail = localized(QStringLiteral("Click Relaunch to restart Paperloft now."));
        DialogsHost *host = &host_;
        auto answered = [host, declined](bool accepted) {
            if (accepted)
                host->relaunch();
            else
                declined();
        };
        if (presenter_) {
            presenter_(message, detail, answered);
            return;
        }
        dialogalert::ask(this, localized(QStringLiteral("Restart")), message, detail, answered)
            ->setIcon(QMessageBox::Information);
    });
}

// A failure to show the library is told, as the Document menu's Reveal
// tells its own.
void PreferencesWindowController::pathControlDoubleClick()
{
    // The guard drops the message if the window is gone by the time it arrives.
    revealInFileManagerOrTell(
        {LibraryFolderPath()}, [guard = QPointer<PreferencesWindowController>(this)](const QString &message) {
            if (!guard)
                return;
            if (guard->presenter_)
                guard->presenter_(message, QString(), {});
            else
                dialogalert::show(guard, localized(QStringLiteral("Show")), message, QString());
        });
}

QString PreferencesWindowController::cleanedFlagName(const QString &typed)
{
    // simplified trims the ends and collapses inner runs of whitespace to one space before the
    // cut, so "  Red   Tag " becomes "Red Tag".
    return typed.simplified().left(kFlagNameLimit);
}

void PreferencesWindowController::saveOnClose()
{
    // Runs at most once, though a close can reach both closeEvent and done.
    if (std::exchange(saved_, true))
        return;
    if (formatsShown_) {
        platform::NotificationCenter::defaultCenter().removeObserver(
            this, FormatListViewCell::kCheckChangeNotification);
        // The ids are stored comma-joined, and the format manager reloads them at once.
        ImportSettings::setUnSupportKindIDS(unSupportKindIDS_.join(QLatin1Char(',')));
        QWFileFormatManager::fileFormatManager().reloadUnSupportKindIDS();
    }
    platform::settings().synchronize();
    // The close has refused any name another label has.
    for (const int label : kFlagOrder) {
        const QString name = flagNameToStore(label);
        if (!name.isEmpty())
            SetFlagName(label, name);
    }
}

void PreferencesWindowController::closeEvent(QCloseEvent *event)
{
    // A refused name keeps the window open; the refusal has restored the field, so a second close
    // goes through.
    if (!saved_ && refuseTakenFlagNamesAtClose()) {
        event->ignore();
        return;
    }
    saveOnClose();
    QDialog::closeEvent(event);
}

void PreferencesWindowController::done(int result)
{
    // The same refusal for Escape, OK and other ways that end in done without a close event.
    if (!saved_ && refuseTakenFlagNamesAtClose())
        return;
    saveOnClose();
    QDialog::done(result);
}
