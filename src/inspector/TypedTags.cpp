/*
 * Passes typed tags to tagrule::acceptList. A refusal reason is shown as a tooltip at the field's
 * bottom left, unless the reason is empty or the field is hidden.
 */
#include "inspector/TypedTags.h"

#include "metadata/TagRule.h"

#include <QToolTip>
#include <QWidget>

namespace typedtags {

std::optional<QStringList> accepted(const QStringList &typed, QString *reason)
{
    return tagrule::acceptList(typed, reason);
}

void showRefusal(QWidget *field, const QString &reason)
{
    if (!reason.isEmpty() && field->isVisible())
        QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), reason, field);
}

} // namespace typedtags
