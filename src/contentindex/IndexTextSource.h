#pragma once

#include <QString>

#include <atomic>
#include <memory>

// The text of one document as the content index receives it.
struct ExtractedText {
    QString text;
    QString error;
    // The document's kind has no extractor: it is indexed without text.
    bool unsupported = false;
    bool ok() const { return error.isEmpty(); }
};

// Where the content index gets the text of a document. Documents come
// from outside, so the application never reads them itself: the real
// source asks the helper process, tests hand in their own.
class IndexTextSource {
public:
    virtual ~IndexTextSource() = default;
    // Thread-safe; gives up early when `cancel` becomes true.
    virtual ExtractedText text(const QString &path, const std::atomic_bool *cancel) = 0;
    // How many texts are best read at once.
    virtual int concurrency() const { return 1; }
};

// The helper process's text extraction.
std::shared_ptr<IndexTextSource> helperTextSource();
