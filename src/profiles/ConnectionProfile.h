#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

class SettingsStore;

// A saved connection profile as the store holds it under
// "ProfilesData\<name>". The two passwords are never part of it.
struct ConnectionProfile {
    QString name;
    QString queryText;
    QString userName;
    QString location;
    QString databaseName;
    QString typeText;
    bool saveCurrent = true; // "CheckBox1"
    bool saveAll = true;     // "CheckBox4"
};

// The keys of a profile's section, one per field of the panel. This file is
// the one place that knows them.
namespace ProfileKey {
inline constexpr char QueryText[] = "Text1";
inline constexpr char RunQueryText[] = "text1"; // the same key, as Run writes it
inline constexpr char UserName[] = "Text4";
inline constexpr char Location[] = "Text8";
inline constexpr char DatabaseName[] = "Text9";
inline constexpr char TypeText[] = "Combo1";
inline constexpr char SaveCurrent[] = "CheckBox1";
inline constexpr char SaveAll[] = "CheckBox4";
} // namespace ProfileKey

// The store section of the profile with this name, or nothing when the name
// cannot have a section of its own: a blank name would address the profile
// list itself, and a backslash would start a deeper level.
std::optional<QString> profileSection(const QString &name);

// Writes every field of the profile, then its entry in the profile list.
// The name must have a section (profileSection).
void saveProfile(SettingsStore &store, const ConnectionProfile &profile);

// One stored field of the named profile; the fallback for a name without a
// section of its own.
QString profileField(SettingsStore &store, const QString &name, const char *key, const QString &fallback = {});

// Writes one field of the named profile; nothing for a name without a
// section of its own.
void saveProfileField(SettingsStore &store, const QString &name, const char *key, const QString &value);

// The saved profile names in the order they were first saved.
QStringList profileNames(SettingsStore &store);

// Removes the name from the profile list, then the profile's section. Each
// step runs on its own: a failing one does not keep the other from running.
void deleteProfile(SettingsStore &store, const QString &name);

// The name of the profile chosen last, for Load Last Profile on Startup.
QString lastProfileName(SettingsStore &store);
void saveLastProfileName(SettingsStore &store, const QString &name);

// Load Last Profile on Startup: whether the start selects the last profile.
bool loadsLastProfile(SettingsStore &store);
void saveLoadsLastProfile(SettingsStore &store, bool on);

// True when the profile list holds at least one name.
bool hasProfiles(SettingsStore &store);

// The profile a first run offers: "Sample", on the SQLite sample database,
// with a query ready to run.
ConnectionProfile sampleProfile(const QString &databasePath);

} // namespace vantrel
