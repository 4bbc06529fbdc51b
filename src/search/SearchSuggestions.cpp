/*
 * Builds the rows of the search suggestion list. A leading '#', '@' or '.' picks tags, authors or
 * file types, and the rest of the text is the prefix to match. Any other text searches all three
 * kinds, unsorted. Tags and authors come from database records not in the trash; file types come
 * from the format manager's extensions. With a term, a typed-text row is put first and a default
 * selection is chosen. Arrow keys then move the selection, and each row yields the value it would
 * put into the field.
 */
#include "search/SearchSuggestions.h"

#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "import/QWFileFormatManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/objectstore/SortDescriptor.h"
#include "platform/objectstore/TextFolding.h"

#include <algorithm>

using platform::objectstore::Predicate;
using platform::objectstore::SortDescriptor;

namespace {

constexpr int kUpArrow = 0xF700;
constexpr int kDownArrow = 0xF701;

// Only names still in use: a tag or author in the trash is not offered.
platform::objectstore::PredicatePtr namesBeginningWith(const std::optional<QString> &term)
{
    // Without a term every name not in the trash is listed.
    if (!term)
        return Predicate::parse(QStringLiteral("isTrash == NO")).predicate;
    return Predicate::parse(QStringLiteral("name BEGINSWITH[cd] %@ && isTrash == NO"), {*term}).predicate;
}

QStringList namesOf(const QString &entity, const std::optional<QString> &term, bool sorted)
{
    std::optional<SortDescriptor> order;
    if (sorted)
        order = SortDescriptor::sortDescriptorWithKey(QStringLiteral("name"));
    QStringList names;
    for (const auto &record :
        DataBaseEngine::dataBaseEngine().queryRecordByName(entity, namesBeginningWith(term), order))
        names.append(record->valueForKey(QStringLiteral("name")).toString());
    return names;
}

bool beginsWithFolded(const QString &text, const QString &prefix)
{
    using namespace platform::objectstore::textfolding;
    constexpr int flags = CaseInsensitive | DiacriticInsensitive;
    // Both sides are folded the same way, so "PDF" begins with "pd".
    return fold(text, flags).startsWith(fold(prefix, flags));
}

int dataTypeOfPrefix(QChar prefix)
{
    switch (prefix.unicode()) {
    case u'#':
        return SearchSuggestions::Tags;
    case u'@':
        return SearchSuggestions::Authors;
    case u'.':
        return SearchSuggestions::FileTypes;
    default:
        return SearchSuggestions::Mixed;
    }
}

} // namespace

QString SearchSuggestions::doSearchValue(const QString &text)
{
    // An empty field shows all tags, with no typed-text row and no completion.
    if (text.isEmpty()) {
        dataType_ = Tags;
        doSearchByPredicateValue(std::nullopt);
        return {};
    }
    dataType_ = dataTypeOfPrefix(text.front());
    std::optional<QString> term = text;
    if (dataType_ != Mixed)
        term = text.size() > 1 ? std::optional<QString>(text.mid(1)) : std::nullopt;
    return doSearchByPredicateValue(term);
}

void SearchSuggestions::selectDataType(int dataType)
{
    // Out-of-range values are clamped to the nearest end of Tags to Authors.
    dataType_ = std::clamp(dataType, int(Tags), int(Authors));
    doSearchByPredicateValue(std::nullopt);
}

QString SearchSuggestions::doSearchByPredicateValue(const std::optional<QString> &term)
{
    rows_.clear();
    selectedRow_ = -1;
    switch (dataType_) {
    case Mixed:
        // Mixed with no term lists nothing.
        if (term) {
            listTags(term, false);
            listFileTypes(term, false);
            listAuthors(term, false);
        }
        break;
    case Tags:
        listTags(term, true);
        break;
    case FileTypes:
        listFileTypes(term, true);
        break;
    case Authors:
        listAuthors(term, true);
        break;
    }
    // The count is taken before the typed-text row is added.
    const qsizetype found = rows_.size();
    if (!term)
        return {};
    // The typed-text row always comes first, ahead of every match.
    rows_.prepend({Row::TypedText, *term, {}});
    // In Mixed the first match is selected, for example row 1 when "re" finds a tag. In a kind
    // list the typed text, row 0, is selected. Mixed with no match leaves row -1.
    if (rows_.size() >= 2)
        selectedRow_ = dataType_ == Mixed ? 1 : 0;
    else if (dataType_ != Mixed)
        selectedRow_ = 0;
    // The completion is the first match's value. "#re" finding tag "red" returns "#red"; Mixed
    // "re" returns "red".
    return found > 0 ? valueOfRow(1) : QString();
}

void SearchSuggestions::listTags(const std::optional<QString> &term, bool sorted)
{
    for (const QString &name : namesOf(QStringLiteral("DBTag"), term, sorted))
        rows_.append({Row::Tag, name, {}});
}

void SearchSuggestions::listAuthors(const std::optional<QString> &term, bool sorted)
{
    for (const QString &name : namesOf(QStringLiteral("DBAuthor"), term, sorted))
        rows_.append({Row::Author, name, {}});
}

void SearchSuggestions::listFileTypes(const std::optional<QString> &term, bool sorted)
{
    const QWFileFormatManager &formats = QWFileFormatManager::fileFormatManager();
    QStringList extensions;
    for (const QString &extension : formats.extensionList()) {
        // Matching ignores case and accents, like the BEGINSWITH[cd] used for names.
        if (!term || beginsWithFolded(extension, *term))
            extensions.append(extension);
    }
    if (sorted)
        std::sort(extensions.begin(), extensions.end());
    for (const QString &extension : extensions)
        rows_.append({Row::FileType, extension, formats.kindNameByExtenstion(extension)});
}

QString SearchSuggestions::doMoveRecordByKeyCode(int key)
{
    // Any other key, or an empty list, returns null, which the controller reads as no move.
    if (rows_.isEmpty() || (key != kUpArrow && key != kDownArrow))
        return {};
    const int next = selectedRow_ + (key == kDownArrow ? 1 : -1);
    // The selection does not wrap. Down from -1 reaches row 0, while up from row 0 or down from
    // the last row does nothing.
    if (next < 0 || next >= rows_.size())
        return {};
    selectedRow_ = next;
    return valueOfRow(next);
}

QString SearchSuggestions::selectedRowDataType() const
{
    // A kind list's prefix comes from its data type.
    switch (dataType_) {
    case Tags:
        return QStringLiteral("#");
    case Authors:
        return QStringLiteral("@");
    case FileTypes:
        return QStringLiteral(".");
    default:
        break;
    }
    // In Mixed, the selected row's kind decides. No selection or a typed-text row gives an empty
    // string.
    if (selectedRow_ < 0 || selectedRow_ >= rows_.size())
        return {};
    switch (rows_.at(selectedRow_).kind) {
    case Row::Tag:
        return QStringLiteral("#");
    case Row::Author:
        return QStringLiteral("@");
    case Row::FileType:
        return QStringLiteral(".");
    default:
        return {};
    }
}

QString SearchSuggestions::titleOfRow(int row) const
{
    if (row < 0 || row >= rows_.size())
        return {};
    const Row &entry = rows_.at(row);
    switch (entry.kind) {
    case Row::TypedText:
        return platform::localized(QStringLiteral("Search for '%1'")).arg(entry.name);
    case Row::FileType:
        // Mixed rows show the kind name only. Otherwise kind name K and extension pdf give
        // "K(.pdf)".
        return dataType_ == Mixed ? entry.kindName : QStringLiteral("%1(.%2)").arg(entry.kindName, entry.name);
    default:
        return entry.name;
    }
}

QString SearchSuggestions::valueOfRow(int row) const
{
    if (row < 0 || row >= rows_.size())
        return {};
    const Row &entry = rows_.at(row);
    // Typed text and every Mixed row give the bare name. Only a kind list adds its prefix.
    if (entry.kind == Row::TypedText || dataType_ == Mixed)
        return entry.name;
    switch (entry.kind) {
    case Row::Tag:
        return u'#' + entry.name;
    case Row::FileType:
        return u'.' + entry.name;
    default:
        return u'@' + entry.name;
    }
}

QSize SearchSuggestions::contentSize() const
{
    // Same as one row: 32 × 1 + 37 = 69.
    if (rows_.isEmpty())
        return QSize(300, 69);
    const qsizetype shown = std::min<qsizetype>(rows_.size(), kMaximumShownRows);
    // Each row takes 32 (30 plus 2 spacing) and the tab area 37, so three rows give 133. Beyond
    // kMaximumShownRows the list scrolls.
    return QSize(300, int(32 * shown + 37));
}
