/*
 * Declares a request that gathers form text fields and file or data parts, then turns them into a
 * post body in one of two formats. `postFormat` chooses the format and starts as URL-encoded.
 * `stringEncoding` starts as UTF-8 and is the text encoding setting.
 */
#pragma once

#include "http/QWHTTPRequest.h"

#include <QVariant>

// A request that posts an HTML form: text values and files or blocks of
// data, URL-encoded or as a multipart body.
class QWFormDataRequest : public QWHTTPRequest {
public:
    // The values 0 and 1 are fixed explicitly, and `postFormat` below starts as
    // `URLEncodedPostFormat`, not as the zero value.
    enum PostFormat { MultipartFormDataPostFormat = 0, URLEncodedPostFormat = 1 };

    // One plain text field: the form key and its value, held as strings.
    struct PostValue {
        QString key;
        QString value;
    };
    // One file part: the field comments mark `data` and `path` as alternatives, so a part carries
    // either bytes or the path of a file, with `fileName` and `contentType` describing it.
    struct FileValue {
        QString key;
        QString fileName;
        QString contentType;
        QByteArray data; // a data block, or...
        QString path; // ...the file's path
    };

    static std::shared_ptr<QWFormDataRequest> requestWithURL(const QUrl &url);
    explicit QWFormDataRequest(const QUrl &url);
    std::shared_ptr<QWHTTPRequest> copy() const override;

    // Each of these takes a value and a form key. The file and data overloads optionally also take
    // the part's `fileName` and `contentType`.
    void addPostValue(const QVariant &value, const QString &key);
    void setPostValue(const QVariant &value, const QString &key);
    void addFile(const QString &path, const QString &key);
    void addFile(const QString &path, const QString &fileName, const QString &contentType, const QString &key);
    void setFile(const QString &path, const QString &key);
    void setFile(const QString &path, const QString &fileName, const QString &contentType, const QString &key);
    void addData(const QByteArray &data, const QString &key);
    void addData(const QByteArray &data, const QString &fileName, const QString &contentType, const QString &key);
    void setData(const QByteArray &data, const QString &key);
    void setData(const QByteArray &data, const QString &fileName, const QString &contentType, const QString &key);

    void buildPostBody() override;
    QString encodeURL(const QString &text) const;

    // Read-only views of the gathered fields and parts, in the order the lists hold them.
    const QList<PostValue> &postData() const { return postData_; }
    const QList<FileValue> &fileData() const { return fileData_; }
    PostFormat postFormat = URLEncodedPostFormat;
    QStringConverter::Encoding stringEncoding = QStringConverter::Utf8;

private:
    void buildURLEncodedPostBody();
    void buildMultipartFormDataPostBody();
    void appendPostString(const QString &text);
    QString charsetName() const;

    QList<PostValue> postData_;
    QList<FileValue> fileData_;
};
