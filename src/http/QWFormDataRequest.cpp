/*
 * Builds a POST body from key/value pairs and from file or in-memory parts, URL-encoded or as
 * multipart/form-data, with text encoded in stringEncoding. The add methods append to postData_
 * and fileData_, and the set methods first remove the entries with the same key. buildPostBody
 * runs once, switches to streaming from disk when any part is a file or data entry, and uses
 * multipart whenever such parts exist, even if URL-encoding was chosen. Text goes through
 * appendPostString, files through appendPostDataFromFile, and copy() carries both lists, the
 * format and the encoding to a new request.
 */
#include "http/QWFormDataRequest.h"

#include <QFileInfo>
#include <QUuid>

namespace {

// A key or file name inside double quotes: quotes and backslashes escaped,
// line breaks dropped, so no value can end the quoted text or the header.
QString quotedText(const QString &text)
{
    // Example: a"b followed by CR LF and c becomes a\"bc.
    QString escaped;
    for (QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            continue;
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

} // namespace

std::shared_ptr<QWFormDataRequest> QWFormDataRequest::requestWithURL(const QUrl &url)
{
    return std::make_shared<QWFormDataRequest>(url);
}

QWFormDataRequest::QWFormDataRequest(const QUrl &url)
    : QWHTTPRequest(url)
{
    setRequestMethod(QStringLiteral("POST"));
}

std::shared_ptr<QWHTTPRequest> QWFormDataRequest::copy() const
{
    // The constructor sets POST, so the method is set again last to keep the source's method.
    auto other = std::make_shared<QWFormDataRequest>(url());
    copySettingsTo(*other);
    other->postData_ = postData_;
    other->fileData_ = fileData_;
    other->postFormat = postFormat;
    other->stringEncoding = stringEncoding;
    other->setRequestMethod(requestMethod());
    return other;
}

void QWFormDataRequest::addPostValue(const QVariant &value, const QString &key)
{
    // A null key drops the value, while an empty but non-null key is kept.
    if (key.isNull())
        return;
    postData_.append({key, value.toString()});
}

void QWFormDataRequest::setPostValue(const QVariant &value, const QString &key)
{
    // Every entry with the key is removed, and the new one goes at the end, moving the field to
    // the last position.
    postData_.removeIf([&](const PostValue &entry) { return entry.key == key; });
    addPostValue(value, key);
}

void QWFormDataRequest::addFile(const QString &path, const QString &key)
{
    addFile(path, QString(), QString(), key);
}

void QWFormDataRequest::addFile(
    const QString &path, const QString &fileName, const QString &contentType, const QString &key)
{
    const QFileInfo info(path);
    // failWithError reports a missing file or a folder, and the entry is appended anyway.
    if (!info.exists() || info.isDir())
        failWithError(makeRequestError(
            QWInternalErrorWhileBuildingRequestType, QStringLiteral("No file exists at %1").arg(path)));
    FileValue entry;
    entry.key = key;
    entry.path = path;
    // Without a given name the file's own name is used; without a type, one is derived from the
    // file path.
    entry.fileName = fileName.isEmpty() ? info.fileName() : fileName;
    entry.contentType = contentType.isEmpty() ? mimeTypeForFileAtPath(path) : contentType;
    fileData_.append(entry);
}

void QWFormDataRequest::setFile(const QString &path, const QString &key)
{
    setFile(path, QString(), QString(), key);
}

void QWFormDataRequest::setFile(
    const QString &path, const QString &fileName, const QString &contentType, const QString &key)
{
    fileData_.removeIf([&](const FileValue &entry) { return entry.key == key; });
    addFile(path, fileName, contentType, key);
}

void QWFormDataRequest::addData(const QByteArray &data, const QString &key)
{
    // In-memory parts get the file name "file" unless one is given.
    addData(data, QStringLiteral("file"), QString(), key);
}

void QWFormDataRequest::addData(
    const QByteArray &data, const QString &fileName, const QString &contentType, const QString &key)
{
    FileValue entry;
    entry.key = key;
    entry.data = data;
    entry.fileName = fileName;
    entry.contentType = contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType;
    fileData_.append(entry);
}

void QWFormDataRequest::setData(const QByteArray &data, const QString &key)
{
    setData(data, QStringLiteral("file"), QString(), key);
}

void QWFormDataRequest::setData(
    const QByteArray &data, const QString &fileName, const QString &contentType, const QString &key)
{
    fileData_.removeIf([&](const FileValue &entry) { return entry.key == key; });
    addData(data, fileName, contentType, key);
}

void QWFormDataRequest::buildPostBody()
{
    // Later calls return at once.
    if (haveBuiltPostBody_)
        return;
    // With nothing to encode, the base class builds the body.
    if (postData_.isEmpty() && fileData_.isEmpty()) {
        QWHTTPRequest::buildPostBody();
        return;
    }
    // Any file part turns on streaming from disk, in-memory data parts included.
    if (!fileData_.isEmpty())
        setShouldStreamPostDataFromDisk(true);
    if (postFormat == URLEncodedPostFormat)
        buildURLEncodedPostBody();
    else
        buildMultipartFormDataPostBody();
    finishBuildingPostBody();
}

QString QWFormDataRequest::charsetName() const
{
    // Example: UTF-8 gives "utf-8".
    return QString::fromLatin1(QStringConverter::nameForEncoding(stringEncoding)).toLower();
}

void QWFormDataRequest::appendPostString(const QString &text)
{
    // A fresh encoder per call, so no encoder state carries from one string to the next.
    QStringEncoder encoder(stringEncoding);
    appendPostData(encoder.encode(text));
}

void QWFormDataRequest::buildURLEncodedPostBody()
{
    // Files cannot be URL-encoded, so the format switches to multipart for this and later builds.
    if (!fileData_.isEmpty()) {
        postFormat = MultipartFormDataPostFormat;
        buildMultipartFormDataPostBody();
        return;
    }
    addRequestHeader(QStringLiteral("Content-Type"),
        QStringLiteral("application/x-www-form-urlencoded; charset=%1").arg(charsetName()));
    // Example: pairs (a, 1) and (b, "x y") give "a=1&b=x%20y", with "&" only between pairs.
    for (qsizetype i = 0; i < postData_.size(); ++i)
        appendPostString(QStringLiteral("%1=%2%3").arg(encodeURL(postData_[i].key), encodeURL(postData_[i].value),
            i + 1 < postData_.size() ? QStringLiteral("&") : QString()));
}

void QWFormDataRequest::buildMultipartFormDataPostBody()
{
    // A fresh UUID per build makes the boundary unlikely to occur inside any part.
    const QString boundary
        = QStringLiteral("0xKhTmLbOuNdArY-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    addRequestHeader(QStringLiteral("Content-Type"),
        QStringLiteral("multipart/form-data; charset=%1; boundary=%2").arg(charsetName(), boundary));
    // The leading CRLF ends the previous part's content before the next delimiter.
    const QString separator = QStringLiteral("\r\n--%1\r\n").arg(boundary);
    appendPostString(QStringLiteral("--%1\r\n").arg(boundary));
    for (qsizetype i = 0; i < postData_.size(); ++i) {
        appendPostString(
            QStringLiteral("Content-Disposition: form-data; name=\"%1\"\r\n\r\n").arg(quotedText(postData_[i].key)));
        appendPostString(postData_[i].value);
        // A separator follows a value only when another value or a file part comes after it.
        if (i + 1 < postData_.size() || !fileData_.isEmpty())
            appendPostString(separator);
    }
    for (qsizetype i = 0; i < fileData_.size(); ++i) {
        const FileValue &entry = fileData_[i];
        appendPostString(QStringLiteral("Content-Disposition: form-data; name=\"%1\"; filename=\"%2\"\r\n")
                             .arg(quotedText(entry.key), quotedText(entry.fileName)));
        // The content type also passes through quotedText, which strips any line breaks from it.
        appendPostString(QStringLiteral("Content-Type: %1\r\n\r\n").arg(quotedText(entry.contentType)));
        // A part with a path is streamed from its file; otherwise its bytes are sent from memory.
        if (!entry.path.isEmpty())
            appendPostDataFromFile(entry.path);
        else
            appendPostData(entry.data);
        if (i + 1 < fileData_.size())
            appendPostString(separator);
    }
    // The closing delimiter ends with "--", marking the last part.
    appendPostString(QStringLiteral("\r\n--%1--\r\n").arg(boundary));
}

QString QWFormDataRequest::encodeURL(const QString &text) const
{
    QStringEncoder encoder(stringEncoding);
    const QByteArray bytes = encoder.encode(text);
    // Text that cannot be encoded becomes an empty string, so its key or value is sent empty.
    if (encoder.hasError())
        return {};
    // Only letters, digits and "-._" stay as they are.
    return QString::fromLatin1(bytes.toPercentEncoding(QByteArray(), QByteArray(":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`")));
}
