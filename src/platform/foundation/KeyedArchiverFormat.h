#pragma once

#include <QLatin1StringView>
#include <QStringList>

// The names of a keyed archive's structure, shared by the writer and the
// reader.
namespace platform::keyedarchive {

inline constexpr QLatin1StringView kArchiverKey {"$archiver"};
inline constexpr QLatin1StringView kArchiverName {"NSKeyedArchiver"};
inline constexpr QLatin1StringView kVersionKey {"$version"};
inline constexpr qint64 kVersion = 100000;
inline constexpr QLatin1StringView kTopKey {"$top"};
inline constexpr QLatin1StringView kRootKey {"root"};
inline constexpr QLatin1StringView kObjectsKey {"$objects"};
inline constexpr QLatin1StringView kNull {"$null"};
inline constexpr QLatin1StringView kClassKey {"$class"};
inline constexpr QLatin1StringView kClassNameKey {"$classname"};
inline constexpr QLatin1StringView kClassesKey {"$classes"};

inline constexpr QLatin1StringView kKeys {"NS.keys"};
inline constexpr QLatin1StringView kObjects {"NS.objects"};
inline constexpr QLatin1StringView kString {"NS.string"};
inline constexpr QLatin1StringView kData {"NS.data"};
inline constexpr QLatin1StringView kTime {"NS.time"};

// What a class's archived form holds.
enum class ClassKind { Dictionary, Array, String, Data, Date, Unknown };

ClassKind kindOfClass(const QString &className);

// The class and its superclasses, as "$classes" lists them.
QStringList classHierarchy(const QString &className);

} // namespace platform::keyedarchive
