#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Header fields in the order they were set; names compare without regard to case.
class QWHeaders {
public:
    using Field = QPair<QString, QString>;

    bool contains(const QString &name) const;
    QString value(const QString &name) const;
    // Replaces every field of that name with one.
    void set(const QString &name, const QString &value);
    void remove(const QString &name);
    // Keeps a further field of the same name, as a response may carry.
    void append(const QString &name, const QString &value);
    // All values of a name, in order.
    QList<QString> values(const QString &name) const;
    const QList<Field> &fields() const { return fields_; }
    bool isEmpty() const { return fields_.isEmpty(); }
    int count() const { return int(fields_.size()); }
    void clear() { fields_.clear(); }
    bool operator==(const QWHeaders &other) const { return fields_ == other.fields_; }

private:
    QList<Field> fields_;
};
