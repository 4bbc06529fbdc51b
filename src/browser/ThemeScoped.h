#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "theme/QWThemeManager.h"
#include "theme/ThemeImage.h"

#include <QString>

#include <memory>

// Class-wide look-ups and caches a view class shares between its views,
// made on first use and dropped at every theme switch, so that a switch
// shows and nothing drawn for the old theme lingers. Main thread only.
template<class Look> class ThemeScoped {
public:
    Look &get()
    {
        if (!observing_) {
            observing_ = true;
            platform::NotificationCenter::defaultCenter().addObserver(
                this, QWThemeManager::kThemeChangeNotification, [this](const platform::Notification &) { reset(); });
        }
        if (!look_)
            look_ = std::make_unique<Look>();
        return *look_;
    }
    void reset() { look_.reset(); }

private:
    std::unique_ptr<Look> look_;
    bool observing_ = false;
};

// The bundle image `name` (a PNG, in `subdirectory` when given) with its
// double-resolution twin "<name>@2x.png" when the bundle has it; null when
// the image is missing.
ThemeImage bundleImageWithDoubleResolution(const QString &name, const QString &subdirectory = QString());
