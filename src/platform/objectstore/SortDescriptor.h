#pragma once

#include <QString>
#include <QVariant>

namespace platform::objectstore {

// One key of a fetch's order: a key or a to-one key path, the direction and
// whether strings compare without regard to case.
struct SortDescriptor {
    QString key;
    bool ascending = true;
    bool caseInsensitive = false;

    static SortDescriptor sortDescriptorWithKey(const QString &key, bool ascending = true, bool caseInsensitive = false)
    {
        return SortDescriptor {key, ascending, caseInsensitive};
    }
};

// Orders two values as the store orders them: nil first, then numbers
// (booleans, integers, doubles and dates by their number) and strings.
int compareSortValues(const QVariant &a, const QVariant &b, bool caseInsensitive);

} // namespace platform::objectstore
