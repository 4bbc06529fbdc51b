#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QUrl>

namespace platform::objectstore {

// The permanent identity of one record: the store it lives in, its entity's
// root (whose table holds it) and its primary key. Assigned at insertion and
// never changed, so it may cross threads and be saved as a URI.
struct ObjectID {
    QString storeIdentifier;
    QString entity; // the record's own entity
    qint64 primaryKey = 0;

    bool isNull() const { return primaryKey == 0; }
    // "x-coredata://<store>/<entity>/p<pk>"
    QUrl uriRepresentation() const;
    // The same URI as text, made without a parse: lists of many records
    // take it as their key.
    QString uriString() const;
    static ObjectID fromURI(const QUrl &uri);

    friend bool operator==(const ObjectID &a, const ObjectID &b)
    {
        return a.primaryKey == b.primaryKey && a.storeIdentifier == b.storeIdentifier && a.entity == b.entity;
    }
};

inline size_t qHash(const ObjectID &id, size_t seed = 0)
{
    return qHashMulti(seed, id.storeIdentifier, id.primaryKey);
}

// What predicates and sort descriptors read values through: a managed object
// or any other record with keys. To-one relationships read as a QVariant
// holding an ObjectHandle (or invalid), to-many ones as a QVariantList of them.
class KeyValueObject {
public:
    virtual ~KeyValueObject() = default;
    virtual QVariant valueForKey(const QString &key) const = 0;
    virtual QString entityName() const = 0;
    // Identity used when a predicate compares the object with another object
    // or an object identifier ("node == %@").
    virtual ObjectID objectID() const = 0;
};

// A QVariant-friendly, non-owning reference to a KeyValueObject; the owner
// keeps the object alive while the handle is used.
struct ObjectHandle {
    const KeyValueObject *object = nullptr;
};

} // namespace platform::objectstore

Q_DECLARE_METATYPE(platform::objectstore::ObjectID)
Q_DECLARE_METATYPE(platform::objectstore::ObjectHandle)
