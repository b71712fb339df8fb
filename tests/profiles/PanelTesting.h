#pragma once

// Small helpers the profile and quick query tests share: an empty store,
// choosing an entry from a drop-down list as the user does, and reading a
// section back.

#include "SettingsStore.h"
#include "TestEnvironment.h"

#include <QComboBox>
#include <QStringList>

namespace vantrel::test {

inline void clearStore()
{
    deleteSettingSections({"Options", "Profiles", "ProfilesData", "QuickQuery", "check5", "About"});
}

// Picks the entry with exactly this text from the box's list; false when the
// list has no such entry.
inline bool choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return false;
    box->setCurrentIndex(index);
    emit box->activated(index);
    return true;
}

inline QStringList listOf(const QComboBox *box)
{
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i);
    return entries;
}

// The section's pairs as "key=value" lines, in creation order; empty when the
// section is missing.
inline QStringList stored(const QString &section)
{
    QStringList lines;
    if (const auto pairs = settings().GetAllSettings(kAppName, section)) {
        for (const auto &pair : *pairs)
            lines << pair.first + QLatin1Char('=') + pair.second;
    }
    return lines;
}

} // namespace vantrel::test
