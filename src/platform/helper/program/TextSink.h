#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QStringView>

namespace helperprocess {

// Collects the text of one document under the limits of one extraction: at
// most a number of UTF-8 bytes, and a wall-clock deadline. Readers append
// what they find and stop as soon as `done()` says so. Control characters
// and byte-order marks become blanks, so nothing but words and blanks is
// kept.
class TextSink {
public:
    TextSink(qsizetype maxUtf8Bytes, int timeLimitMs);

    void append(QStringView text);
    // Ends a paragraph, cell, row, slide or page: what follows starts a new
    // word even when the document puts no blank between them.
    void breakWords();

    bool full() const { return full_; }
    bool expired() const { return deadline_.hasExpired(); }
    bool done() const { return full_ || expired(); }
    const QString &text() const { return text_; }

private:
    QString text_;
    qsizetype bytes_ = 0;
    qsizetype maxBytes_;
    QDeadlineTimer deadline_;
    bool full_ = false;
};

// Enough source bytes to fill the text limit in any encoding the readers
// meet: no reader needs to read more of a file than this.
constexpr qint64 kMaxTextSourceBytes = 64LL * 1024 * 1024;

// At most `maxBytes` from the start of `file`; `error` set when reading
// fails.
QByteArray readFileStart(QFile &file, qint64 maxBytes, QString *error);

} // namespace helperprocess
