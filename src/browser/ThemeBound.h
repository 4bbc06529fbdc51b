#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "theme/QWThemeManager.h"

#include <memory>

// One class-wide set of theme look-ups and drawn images of type `Look`,
// made on first use and dropped when the theme changes, so a switch shows,
// or when the themes it points into were let go of.
template<class Look> class ThemeBound {
public:
    static Look &get()
    {
        std::unique_ptr<Look> &held = slot();
        static quint64 madeAfterReleases = 0;
        const quint64 releases = QWThemeManager::themeManager().releases();
        if (!held || madeAfterReleases != releases) {
            static const auto token = platform::NotificationCenter::defaultCenter().addObserver(&held,
                QWThemeManager::kThemeChangeNotification, [](const platform::Notification &) { slot().reset(); });
            Q_UNUSED(token);
            held = std::make_unique<Look>();
            madeAfterReleases = releases;
        }
        return *held;
    }

private:
    static std::unique_ptr<Look> &slot()
    {
        static std::unique_ptr<Look> held;
        return held;
    }
};
