#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace vantrel {

class Form1;

// The profile panel (Frame1) of the main window: the saved profiles, the
// selected profile's fields, Save and Delete, and the check boxes and query
// box handlers that write through the settings store.
class ProfilePanel : public QObject {
    Q_OBJECT
public:
    explicit ProfilePanel(Form1 &window);

    // Refills Combo2's list from the store and empties its text.
    void LoadProfiles();
    // Puts the stored fields of the profile named in Combo2 into the panel.
    void selectProfile();
    void saveProfile();   // Command4
    void deleteProfile(); // Command5

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Passwords {
        QString user;
        QString database;
    };

    // The section of the profile named in Combo2, when it can have one.
    std::optional<QString> currentSection() const;
    // Writes one key of the current profile; nothing for a name without a
    // section of its own, and a failing write is ignored.
    void writeCurrent(const QString &key, const QString &value);
    void rememberPasswords();
    void databaseTypeChosen(int index);

    Form1 &w_;
    // Passwords typed for each profile name, kept for this run only.
    QHash<QString, Passwords> passwords_;
};

} // namespace vantrel
