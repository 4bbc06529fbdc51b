#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

// What the browser's shown-documents source and comparators read of one shown
// document. The item record implements it; the values are those of the
// document record it wraps, and a value the record lacks is empty.
class QWBrowserItem {
public:
    virtual ~QWBrowserItem() = default;

    // Equal for two items that wrap the same document.
    virtual QString identity() const = 0;
    virtual QString title() const = 0;
    // Whether the display values have been copied from the record yet.
    virtual bool bLoadedDataContent() const = 0;
    virtual void loadDataContent() = 0;

    virtual QString pathExtension() const = 0;
    virtual std::optional<qint64> fileSize() const = 0;
    virtual std::optional<QDateTime> dateCreated() const = 0;
    virtual std::optional<QDateTime> dateImported() const = 0;
    virtual std::optional<QDateTime> dateModified() const = 0;
    virtual std::optional<QDateTime> dateLastOpen() const = 0;
};

using QWBrowserItemPtr = std::shared_ptr<QWBrowserItem>;
