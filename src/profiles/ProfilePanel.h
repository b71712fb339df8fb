#pragma once

#include "SettingsStore.h"
#include "Task.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace vantrel {

class QuickQueryPanel;

// The profile panel (Frame1) of the main window: the saved profiles, the
// selected profile's fields, Save and Delete, and the check boxes and query
// box handlers that write through the settings store.
class ProfilePanel : public QObject {
    Q_OBJECT
public:
    // The window's controls the panel works on, by their design names.
    struct Widgets {
        QWidget *window = nullptr; // owns the panel
        QPlainTextEdit *Text1 = nullptr; // query box
        QComboBox *Combo2 = nullptr;     // profile name
        QComboBox *Combo1 = nullptr;     // database type
        QLineEdit *Text4 = nullptr, *Text5 = nullptr, *Text8 = nullptr, *Text9 = nullptr, *Text10 = nullptr;
        QCheckBox *Check1 = nullptr, *Check4 = nullptr;
        QPushButton *Command4 = nullptr, *Command5 = nullptr;
        QuickQueryPanel *quickQueries = nullptr; // reloaded when a profile is chosen
    };

    // The panel keeps its data in services.settings and talks to the user
    // through services.dialogs.
    ProfilePanel(const Services &services, const Widgets &widgets);

    // Refills Combo2's list from the store and empties its text.
    void LoadProfiles();
    // Puts the stored fields of the profile named in Combo2 into the panel.
    void selectProfile();
    void saveProfile();   // Command4
    // Command5: asks first, so it runs as work of the window.
    Task<> deleteProfile();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Passwords {
        QString user;
        QString database;
    };

    // Writes one key of the current profile; nothing for a name without a
    // section of its own, and a failing write is ignored.
    void writeCurrent(const char *key, const QString &value);
    // Stores the query box under the current profile while Check1 is ticked.
    void keepQueryText();
    void rememberPasswords();
    void databaseTypeChosen(int index);

    Services services_;
    Widgets w_;
    // Passwords typed for each profile name, kept for this run only.
    QHash<QString, Passwords> passwords_;
    // The query box is stored at each change; a full disk must not lose it.
    RetriedSettings queryText_;
};

} // namespace vantrel
