/*
 * Stores header fields as a list of name-value pairs searched linearly, with names matched without
 * regard to case. value and contains stop at the first match, while values and remove look at
 * every field.
 */
#include "http/QWHeaders.h"

bool QWHeaders::contains(const QString &name) const
{
    for (const auto &field : fields_)
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString QWHeaders::value(const QString &name) const
{
    for (const auto &field : fields_)
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    return {};
}

void QWHeaders::set(const QString &name, const QString &value)
{
    for (auto it = fields_.begin(); it != fields_.end(); ++it)
        if (it->first.compare(name, Qt::CaseInsensitive) == 0) {
            it->second = value;
            fields_.erase(std::remove_if(it + 1, fields_.end(),
                              [&](const Field &field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; }),
                fields_.end());
            return;
        }
    fields_.append({name, value});
}

void QWHeaders::remove(const QString &name)
{
    fields_.removeIf([&](const Field &field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
}

void QWHeaders::append(const QString &name, const QString &value)
{
    fields_.append({name, value});
}

QList<QString> QWHeaders::values(const QString &name) const
{
    QList<QString> found;
    for (const auto &field : fields_)
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            found.append(field.second);
    return found;
}
