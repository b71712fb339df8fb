#pragma once

#include <QString>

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

// The store section of the profile with this name, or nothing when the name
// cannot have a section of its own: a blank name would address the profile
// list itself, and a backslash would start a deeper level.
std::optional<QString> profileSection(const QString &name);

// Writes every field of the profile, then its entry in the profile list.
// The name must have a section (profileSection).
void saveProfile(SettingsStore &store, const ConnectionProfile &profile);

// True when the profile list holds at least one name.
bool hasProfiles(SettingsStore &store);

// The profile a first run offers: "Sample", on the SQLite sample database,
// with a query ready to run.
ConnectionProfile sampleProfile(const QString &databasePath);

} // namespace vantrel
