#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <QString>
#include <QVariantList>

namespace testsupport {

// The objects of the posts of one notification while it lives.
struct NoticeRecorder {
    explicit NoticeRecorder(const QString &name)
        : token(platform::NotificationCenter::defaultCenter().addObserver(
            this, name, [this](const platform::Notification &notice) { objects.append(notice.object); }))
    {
    }
    ~NoticeRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
    QVariantList objects;
    platform::NotificationCenter::Token token;
};

} // namespace testsupport
