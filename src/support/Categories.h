#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVariantList>

class QAction;

// Small additions the rest of the system uses as if the framework had them.

// The colour as drawing code takes it: the same colour, in its own colour
// space with its components.
QColor toCGColor(const QColor &color);

// A file's picture for the browser: the helper process's preview, or, when
// there is none, the icon of the file's kind (`isKindIcon`) with the reason
// the preview failed in `error`. The image is null when there is neither.
struct FilePreview {
    QImage image;
    bool isKindIcon = false;
    QString error;
};
FilePreview previewOfFileAtPath(const QString &path, const QSize &size);
// The icon of the file's kind at `size`, the stand-in for a missing preview;
// null when there is none.
QImage kindIconOfFile(const QString &path, const QSize &size);

// A preview of the file that fits in `size`, made by the helper process;
// when there is none, the icon of the file's kind at that size. A null image
// for an empty path or when there is neither. `asIcon` is accepted for the
// callers that pass it; previews are always drawn plainly.
QImage imageWithPreviewOfFileAtPathOfSizeAsIcon(const QString &path, const QSize &size, bool asIcon);

// An object attached to a menu item, kept in a property of its own so that
// the item's data stays free for its command tag. Attaching an invalid value
// leaves the attached one.
void setDataObj(QAction *item, const QVariant &object);
QVariant dataObj(const QAction *item);

// A string with an object attached. C++ strings have no identity to hang an
// object on, so the pair travels together as one value.
class DataObjectString {
public:
    DataObjectString() = default;
    explicit DataObjectString(QString string)
        : string_(std::move(string))
    {
    }
    const QString &string() const { return string_; }
    void setDataObj(const QVariant &object);
    const QVariant &dataObj() const { return dataObj_; }

private:
    QString string_;
    QVariant dataObj_;
};

// A first-in-first-out queue on a list. One lock for the whole process
// guards every queue operation on every list, as callers expect.
void enqueue(QVariantList &queue, const QVariant &object);
void enqueueObjs(QVariantList &queue, const QVariantList &objects);
// The first object, removed; invalid when the queue is empty.
QVariant dequeue(QVariantList &queue);
// Appends the object, then swaps the first and the last: the new object
// becomes the head and the former head moves to the tail.
void enqueueObjectToQueueHeader(QVariantList &queue, const QVariant &object);

// Standard Base64 (RFC 4648 alphabet); characters outside the alphabet are
// skipped and a last group of fewer than two characters is dropped.
QByteArray dataFromBase64String(const QString &text);
// Standard Base64 with padding, in lines of 64 characters separated by
// CR LF, no break after the last line.
QString base64EncodedString(const QByteArray &data);
