#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// The messages between the application and paperloft2-helper. Every message
// is one frame: a 32-bit little-endian length, then that many bytes. A
// request starts with its type, a reply with its status; the fields follow
// in a fixed order per type. Integers are little-endian, strings are a
// length and UTF-8 bytes.
namespace platform::helper {

enum class RequestType : quint8 {
    Preview = 1, // path, max width, max height -> width, height, ARGB32 premultiplied pixels
    Metadata = 2, // path -> authors, title
    Text = 3, // path -> whether the kind has text (0 or 1), the text
    // path, max width, max height -> width, height, pixels, the thumbnail
    // encoded, why there is no preview, authors, title; a width and height of
    // 0, no pixels and no thumbnail when there is no preview
    PreviewAndMetadata = 4,
    Sleep = 100, // milliseconds, a file to create on falling asleep or "" -> nothing; testing build only
};

// `Ready` is the one frame a helper sends unasked: the body of a single byte
// that it writes once it is set up and waits for its first request.
enum class ReplyStatus : quint8 { Ok = 0, Failed = 1, Ready = 2 };

// No request carries more than a path and a few numbers.
constexpr quint32 kMaxRequestBytes = 64 * 1024;
// The largest preview side a request may ask for.
constexpr quint32 kMaxPreviewSide = 4096;
// Bytes between a preview's height and its pixels' length, so that the
// pixels start 16 bytes into the reply's body and the client draws on them
// where they arrived, without a copy.
constexpr int kPreviewPixelPadding = 3;
// Each metadata field is cut to this many UTF-8 bytes on its own, so that
// one huge field costs no other.
constexpr quint32 kMaxMetadataFieldBytes = 16 * 1024;
constexpr quint32 kMaxMetadataAuthors = 256;
// The most the metadata fields take in a reply, with their lengths.
constexpr quint32 kMaxMetadataBytes = (kMaxMetadataAuthors + 1) * (kMaxMetadataFieldBytes + 4) + 4;
// A thumbnail the helper encoded is sent only up to this size; a larger one
// (only a large preview of noise comes near it) is left for the application
// to encode.
constexpr quint32 kMaxThumbnailBytes = 16 * 1024 * 1024;
// The most the application accepts in one reply: the pixels of a preview at
// the largest size we ask for, with its thumbnail and metadata and room for
// the fields around them. A bigger reply kills the helper.
constexpr quint32 kMaxReplyBytes
    = kMaxPreviewSide * kMaxPreviewSide * 4 + kMaxThumbnailBytes + kMaxMetadataBytes + 64 * 1024;
// The most text one document gives, in UTF-8 bytes; the rest is dropped.
constexpr quint32 kMaxTextBytes = 2 * 1024 * 1024;
constexpr int kFrameHeaderBytes = 4;

// Builds one frame. The length header is kept up to date as fields are
// added, so a frame of a large preview is never copied to be sent.
class WireWriter {
public:
    WireWriter();
    WireWriter &u8(quint8 value);
    WireWriter &u32(quint32 value);
    WireWriter &string(const QString &value);
    WireWriter &strings(const QStringList &values);
    WireWriter &bytes(QByteArrayView value);
    // The body with its length header in front.
    const QByteArray &frame() const { return frame_; }

private:
    void append(QByteArrayView data);
    QByteArray frame_;
};

// Reads the fields of one frame body. Every read is checked against the
// bytes that remain; after the first short read `ok()` stays false and the
// reads answer zero or empty values.
class WireReader {
public:
    explicit WireReader(const QByteArray &body)
        : body_(body)
    {
    }
    quint8 u8();
    quint32 u32();
    QString string(quint32 maxBytes = kMaxRequestBytes);
    QStringList strings(quint32 maxCount = 1024, quint32 maxBytes = kMaxRequestBytes);
    QByteArray bytes(quint32 maxBytes);
    // Like `bytes`, without copying them out of the frame body.
    QByteArrayView view(quint32 maxBytes);
    bool ok() const { return ok_; }
    bool atEnd() const { return ok_ && position_ == body_.size(); }

private:
    bool take(qsizetype count);
    const QByteArray &body_;
    qsizetype position_ = 0;
    bool ok_ = true;
};

quint32 decodeFrameLength(const char *header);

} // namespace platform::helper
