#pragma once

#include <QString>
#include <QStringList>

// The names of a keyed archive's structure, shared by the writer and the
// reader.
namespace platform::keyedarchive {

inline const QString kArchiverKey = QStringLiteral("$archiver");
inline const QString kArchiverName = QStringLiteral("NSKeyedArchiver");
inline const QString kVersionKey = QStringLiteral("$version");
inline constexpr qint64 kVersion = 100000;
inline const QString kTopKey = QStringLiteral("$top");
inline const QString kRootKey = QStringLiteral("root");
inline const QString kObjectsKey = QStringLiteral("$objects");
inline const QString kNull = QStringLiteral("$null");
inline const QString kClassKey = QStringLiteral("$class");
inline const QString kClassNameKey = QStringLiteral("$classname");
inline const QString kClassesKey = QStringLiteral("$classes");

inline const QString kKeys = QStringLiteral("NS.keys");
inline const QString kObjects = QStringLiteral("NS.objects");
inline const QString kString = QStringLiteral("NS.string");
inline const QString kData = QStringLiteral("NS.data");
inline const QString kTime = QStringLiteral("NS.time");

// What a class's archived form holds.
enum class ClassKind { Dictionary, Array, String, Data, Date, Unknown };

ClassKind kindOfClass(const QString &className);

// The class and its superclasses, as "$classes" lists them.
QStringList classHierarchy(const QString &className);

} // namespace platform::keyedarchive
