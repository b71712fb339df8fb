#include "ConnectionProfile.h"

#include "SettingsStore.h"

namespace vantrel {

std::optional<QString> profileSection(const QString &name)
{
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('\\')))
        return std::nullopt;
    return QStringLiteral("ProfilesData\\") + name;
}

void saveProfile(SettingsStore &store, const ConnectionProfile &profile)
{
    const QString section = *profileSection(profile.name);
    auto save = [&](const char *key, const QString &value) {
        store.SaveSetting(kAppName, section, QLatin1String(key), value);
    };
    auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    save("Text1", profile.queryText);
    save("Text4", profile.userName);
    save("Text8", profile.location);
    save("Text9", profile.databaseName);
    save("Combo1", profile.typeText);
    save("CheckBox1", flag(profile.saveCurrent));
    save("CheckBox4", flag(profile.saveAll));
    store.SaveSetting(kAppName, QStringLiteral("ProfilesData"), profile.name, profile.name);
}

bool hasProfiles(SettingsStore &store)
{
    const auto list = store.GetAllSettings(kAppName, QStringLiteral("ProfilesData"));
    return list && !list->isEmpty();
}

ConnectionProfile sampleProfile(const QString &databasePath)
{
    ConnectionProfile profile;
    profile.name = QStringLiteral("Sample");
    profile.queryText = QStringLiteral("select * from order_totals order by total desc");
    profile.location = databasePath;
    profile.typeText = QStringLiteral("SQLite");
    return profile;
}

} // namespace vantrel
