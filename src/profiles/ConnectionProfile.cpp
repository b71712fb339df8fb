/*
 * Maps connection profiles to entries in the settings store and back. A profile is stored twice:
 * its fields in a section of its own, and its name in the profile list, which alone decides what
 * profileNames and hasProfiles report. The field functions go through profileSection, so a name
 * that could address another level never reaches the store as a path. The last chosen name and the
 * startup switch live apart, in the "Profiles" section.
 */
#include "ConnectionProfile.h"

#include "SettingsStore.h"

namespace vantrel {

std::optional<QString> profileSection(const QString &name)
{
    // Trimming serves the blank test only: " Test" keeps its leading space in the section path,
    // while "a\b" is refused.
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('\\')))
        return std::nullopt;
    return QStringLiteral("ProfilesData\\") + name;
}

namespace {

// Also the parent level of the profiles' own sections: the list holds the values directly under
// it.
const QString kProfileList = QStringLiteral("ProfilesData");
const QString kProfilesSection = QStringLiteral("Profiles");

} // namespace

void saveProfile(SettingsStore &store, const ConnectionProfile &profile)
{
    // Dereferenced without a check, so callers must have tested the name with profileSection
    // first.
    const QString section = *profileSection(profile.name);
    auto save = [&](const char *key, const QString &value) {
        store.SaveSetting(kAppName, section, QLatin1String(key), value);
    };
    auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    save(ProfileKey::QueryText, profile.queryText);
    save(ProfileKey::UserName, profile.userName);
    save(ProfileKey::Location, profile.location);
    save(ProfileKey::DatabaseName, profile.databaseName);
    save(ProfileKey::TypeText, profile.typeText);
    save(ProfileKey::SaveCurrent, flag(profile.saveCurrent));
    save(ProfileKey::SaveAll, flag(profile.saveAll));
    // Written last: if a field write throws, a new profile does not show up in the list half
    // saved.
    store.SaveSetting(kAppName, kProfileList, profile.name, profile.name);
}

QString profileField(SettingsStore &store, const QString &name, const char *key, const QString &fallback)
{
    const std::optional<QString> section = profileSection(name);
    return section ? store.GetSetting(kAppName, *section, QLatin1String(key), fallback) : fallback;
}

void saveProfileField(SettingsStore &store, const QString &name, const char *key, const QString &value)
{
    if (const std::optional<QString> section = profileSection(name))
        store.SaveSetting(kAppName, *section, QLatin1String(key), value);
}

QStringList profileNames(SettingsStore &store)
{
    QStringList names;
    // No result from the store gives an empty list. The name is taken from the value, which
    // saveProfile writes equal to the key.
    if (const auto pairs = store.GetAllSettings(kAppName, kProfileList)) {
        for (const auto &pair : *pairs)
            names << pair.second;
    }
    return names;
}

void deleteProfile(SettingsStore &store, const QString &name)
{
    trySetting([&] { store.DeleteSetting(kAppName, kProfileList, name); });
    // A name with a backslash never had a section of its own; deleting by
    // its path would remove some other level.
    if (const std::optional<QString> section = profileSection(name))
        trySetting([&] { store.DeleteSection(kAppName, *section); });
}

QString lastProfileName(SettingsStore &store)
{
    return store.GetSetting(kAppName, kProfilesSection, QStringLiteral("ProfileName"), QString());
}

void saveLastProfileName(SettingsStore &store, const QString &name)
{
    store.SaveSetting(kAppName, kProfilesSection, QStringLiteral("ProfileName"), name);
}

bool loadsLastProfile(SettingsStore &store)
{
    // Text that is not a number converts to 0, so a damaged value reads as off.
    return store.GetSetting(kAppName, kProfilesSection, QStringLiteral("LoadProfile"), QStringLiteral("0")).toShort() == 1;
}

void saveLoadsLastProfile(SettingsStore &store, bool on)
{
    store.SaveSetting(kAppName, kProfilesSection, QStringLiteral("LoadProfile"), on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool hasProfiles(SettingsStore &store)
{
    const auto list = store.GetAllSettings(kAppName, kProfileList);
    return list && !list->isEmpty();
}

ConnectionProfile sampleProfile(const QString &databasePath)
{
    // Nothing is stored here. The user and database names stay empty, and both save flags keep
    // their default of true.
    ConnectionProfile profile;
    profile.name = QStringLiteral("Sample");
    profile.queryText = QStringLiteral("select * from order_totals order by total desc");
    profile.location = databasePath;
    profile.typeText = QStringLiteral("SQLite");
    return profile;
}

} // namespace vantrel
