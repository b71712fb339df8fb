#pragma once

// The main window's own settings: where each is kept and what is read while
// the store holds none. This file is the one place that knows their sections
// and keys; the profiles' keys are in ConnectionProfile.h.

#include "SettingsStore.h"

#include <QString>

namespace vantrel {

struct WindowSetting {
    const char *section;
    const char *key;
    const char *fallback; // read when nothing is stored or the store cannot be read
};

namespace WindowKey {
inline constexpr WindowSetting OutputMode{"Options", "OptionBox", "2"}; // "1" plain text, "2" data grid
inline constexpr WindowSetting QueryFontSize{"Options", "FontSizeText1", "10"};
inline constexpr WindowSetting GridFontSize{"Options", "FontSizeMSFlexGrid1", "10"};
inline constexpr WindowSetting RunOnlySelectedText{"Profiles", "OnlyText", "True"};
inline constexpr WindowSetting IncludeHeaders{"Profiles", "IncludeHeaders", "False"};
inline constexpr WindowSetting ShowQuickQuery{"check5", "showhide", "0"}; // "1" shown
} // namespace WindowKey

// The stored value, or the setting's fallback.
inline QString readWindowSetting(SettingsStore &store, const WindowSetting &setting)
{
    return readSetting(store, QLatin1String(setting.section), QLatin1String(setting.key), QLatin1String(setting.fallback));
}

// Stores the value; a store that refuses it is told once (keepSetting).
inline bool keepWindowSetting(const Services &services, const WindowSetting &setting, const QString &value)
{
    return keepSetting(services, QLatin1String(setting.section), QLatin1String(setting.key), value);
}

// Stores the value or throws SettingsError: for several values kept in one
// step of keepSetting.
inline void saveWindowSetting(SettingsStore &store, const WindowSetting &setting, const QString &value)
{
    store.SaveSetting(kAppName, QLatin1String(setting.section), QLatin1String(setting.key), value);
}

} // namespace vantrel
