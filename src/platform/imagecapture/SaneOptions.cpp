/*
 * Turns the option descriptors of an open SANE handle into ScannerOption records and writes single
 * values back. readOptions reads the option count from option 0 and walks every descriptor after
 * it. It skips array options, copies names, capabilities and constraints, and reads the current
 * value of each active option that is neither a group nor a button. writeOption packs one value
 * into a buffer sized from the descriptor and hands it to sane_control_option. Both run on the
 * SANE thread, with a handle opened there.
 */
#include "platform/imagecapture/SaneOptions.h"

#include "platform/foundation/ErrorText.h"

#include <algorithm>
#include <vector>

namespace platform::imagecapture {

namespace {

// Any type not listed here, including an unknown one, becomes Group, so readOptions neither reads
// nor offers a value for it.
ScannerOption::Type optionType(SANE_Value_Type type)
{
    switch (type) {
    case SANE_TYPE_BOOL:
        return ScannerOption::Bool;
    case SANE_TYPE_INT:
        return ScannerOption::Int;
    case SANE_TYPE_FIXED:
        return ScannerOption::Fixed;
    case SANE_TYPE_STRING:
        return ScannerOption::String;
    case SANE_TYPE_BUTTON:
        return ScannerOption::Button;
    default:
        return ScannerOption::Group;
    }
}

// Any unit not listed here, SANE_UNIT_NONE among them, gives an empty string.
QString unitText(SANE_Unit unit)
{
    switch (unit) {
    case SANE_UNIT_PIXEL:
        return QStringLiteral("px");
    case SANE_UNIT_BIT:
        return QStringLiteral("bit");
    case SANE_UNIT_MM:
        return QStringLiteral("mm");
    case SANE_UNIT_DPI:
        return QStringLiteral("dpi");
    case SANE_UNIT_PERCENT:
        return QStringLiteral("%");
    case SANE_UNIT_MICROSECOND:
        return QStringLiteral("µs");
    default:
        return {};
    }
}

// A fixed word is SANE's fixed-point form, so SANE_FIX(1.5) comes back as 1.5; an int word
// converts as it is.
double number(SANE_Word word, bool fixed)
{
    return fixed ? SANE_UNFIX(word) : double(word);
}

// A null constraint pointer returns before anything is set, so the option keeps the constraint
// None.
void readConstraint(const SANE_Option_Descriptor &d, ScannerOption &option)
{
    const bool fixed = d.type == SANE_TYPE_FIXED;
    switch (d.constraint_type) {
    case SANE_CONSTRAINT_RANGE:
        if (!d.constraint.range)
            return;
        option.constraint = ScannerOption::Range;
        option.minimum = number(d.constraint.range->min, fixed);
        option.maximum = number(d.constraint.range->max, fixed);
        option.quantum = number(d.constraint.range->quant, fixed);
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        if (!d.constraint.word_list)
            return;
        option.constraint = ScannerOption::WordList;
        // The first word is the count; a backend's count is capped, not trusted.
        for (SANE_Int i = 1; i <= std::min<SANE_Int>(d.constraint.word_list[0], 4096); ++i)
            option.words.append(number(d.constraint.word_list[i], fixed));
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        if (!d.constraint.string_list)
            return;
        option.constraint = ScannerOption::StringList;
        // The list ends at its null entry, and at most 4096 strings are taken even when that entry
        // never comes.
        for (int i = 0; d.constraint.string_list[i] && i < 4096; ++i)
            option.strings.append(QString::fromUtf8(d.constraint.string_list[i]));
        break;
    default:
        break;
    }
}

QVariant readValue(SANE_Handle handle, int index, const SANE_Option_Descriptor &d)
{
    // The buffer holds at least one word and at least the declared size, plus one zero byte that
    // ends a string the backend fills to its full size. A size of 0 or less gives
    // sizeof(SANE_Word) + 1 bytes.
    std::vector<char> buffer(
        std::max<std::size_t>(std::size_t(std::max<SANE_Int>(d.size, 0)), sizeof(SANE_Word)) + 1, 0);
    // When the value cannot be read, the option's value stays an invalid QVariant.
    if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD)
        return {};
    SANE_Word word;
    // The word is copied out byte by byte because a char buffer need not be aligned for a
    // SANE_Word.
    std::copy_n(buffer.data(), sizeof word, reinterpret_cast<char *>(&word));
    switch (d.type) {
    case SANE_TYPE_BOOL:
        return bool(word);
    case SANE_TYPE_INT:
        return int(word);
    case SANE_TYPE_FIXED:
        return SANE_UNFIX(word);
    case SANE_TYPE_STRING:
        // qstrnlen bounds the text to the buffer, so the length never runs past it.
        return QString::fromUtf8(buffer.data(), qstrnlen(buffer.data(), buffer.size()));
    default:
        return {};
    }
}

bool isArray(const SANE_Option_Descriptor &d)
{
    // An int or fixed option longer than one word is an array. With 4-byte words, a 256-entry
    // gamma table declares size 1024 and is left out.
    return (d.type == SANE_TYPE_INT || d.type == SANE_TYPE_FIXED) && d.size > SANE_Int(sizeof(SANE_Word));
}

} // namespace

// Option 0 holds the number of options, counting itself, so the walk starts at 1 and keeps SANE's
// own index for writeOption. The count is capped at 1024. With no descriptor for option 0, or no
// readable count, the list is empty.
QList<ScannerOption> readOptions(SANE_Handle handle)
{
    QList<ScannerOption> options;
    SANE_Int count = 0;
    if (!sane_get_option_descriptor(handle, 0)
        || sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return options;
    for (int index = 1; index < std::min<SANE_Int>(count, 1024); ++index) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(handle, index);
        if (!d || isArray(*d))
            continue;
        ScannerOption option;
        option.index = index;
        // A null name, title or description becomes an empty string.
        option.name = QString::fromUtf8(d->name ? d->name : "");
        option.title = QString::fromUtf8(d->title ? d->title : "");
        option.description = QString::fromUtf8(d->desc ? d->desc : "");
        option.type = optionType(d->type);
        option.unit = unitText(d->unit);
        option.active = SANE_OPTION_IS_ACTIVE(d->cap);
        option.settable = SANE_OPTION_IS_SETTABLE(d->cap);
        option.advanced = d->cap & SANE_CAP_ADVANCED;
        option.automatic = d->cap & SANE_CAP_AUTOMATIC;
        readConstraint(*d, option);
        // Inactive options, groups and buttons keep an invalid value.
        if (option.active && option.type != ScannerOption::Group && option.type != ScannerOption::Button)
            option.value = readValue(handle, index, *d);
        options.append(option);
    }
    return options;
}

bool writeOption(SANE_Handle handle, int index, const QVariant &value, QString *error)
{
    const SANE_Option_Descriptor *d = sane_get_option_descriptor(handle, index);
    // Array options are refused like missing ones, so only a single word is ever written.
    if (!d || isArray(*d)) {
        setError(error, QStringLiteral("The scanner has no such option."));
        return false;
    }
    std::vector<char> buffer(
        std::max<std::size_t>(std::size_t(std::max<SANE_Int>(d->size, 0)), sizeof(SANE_Word)) + 1, 0);
    SANE_Word word = 0;
    switch (d->type) {
    case SANE_TYPE_BOOL:
        word = value.toBool() ? SANE_TRUE : SANE_FALSE;
        break;
    case SANE_TYPE_INT:
        word = value.toInt();
        break;
    case SANE_TYPE_FIXED:
        word = SANE_FIX(value.toDouble());
        break;
    case SANE_TYPE_STRING: {
        // At most size - 1 bytes are copied, so the buffer's last declared byte stays zero. A size
        // of 8 takes 7 bytes of UTF-8.
        const QByteArray text = value.toString().toUtf8().left(std::max<SANE_Int>(d->size - 1, 0));
        std::copy(text.begin(), text.end(), buffer.begin());
        break;
    }
    default:
        break;
    }
    if (d->type != SANE_TYPE_STRING)
        std::copy_n(reinterpret_cast<const char *>(&word), sizeof word, buffer.data());
    SANE_Int info = 0;
    const SANE_Status status = sane_control_option(
        handle, index, SANE_ACTION_SET_VALUE, d->type == SANE_TYPE_BUTTON ? nullptr : buffer.data(), &info);
    if (status != SANE_STATUS_GOOD) {
        // The error text is SANE's own wording for the status.
        setError(error, QString::fromUtf8(sane_strstatus(status)));
        return false;
    }
    return true;
}

} // namespace platform::imagecapture
