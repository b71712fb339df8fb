#pragma once

#include <QObject>

namespace vantrel {

class Form1;

// The profile panel (Frame1) of the main window: the saved profiles, the
// selected profile's fields, Save and Delete, and the check boxes and query
// box handlers that write through the settings store.
class ProfilePanel : public QObject {
    Q_OBJECT
public:
    explicit ProfilePanel(Form1 &window);

    void LoadProfiles();
    void selectProfile();

private:
    Form1 &w_;
};

} // namespace vantrel
