#pragma once

#include "Services.h"

#include <QObject>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace vantrel {

// The quick query panel (Frame2): named query texts shared by all profiles.
// The name list (Combo4) keeps itself sorted and mirrors the stored names.
class QuickQueryPanel : public QObject {
    Q_OBJECT
public:
    // The window's controls the panel works on, by their design names.
    struct Widgets {
        QWidget *window = nullptr;       // owns the panel
        QPlainTextEdit *Text1 = nullptr; // query box
        QComboBox *Combo2 = nullptr;     // profile name
        QComboBox *Combo4 = nullptr;     // quick query names, editable
        QLineEdit *Text12 = nullptr;     // name to add
        QPushButton *Command10 = nullptr, *Command12 = nullptr;
    };

    // The panel keeps its data in services.settings and talks to the user
    // through services.dialogs.
    QuickQueryPanel(const Services &services, const Widgets &widgets);

    // Adds the stored names to the list (start-up).
    void loadNames();
    // Empties the list and fills it again (profile selected, Combo2 left).
    void reloadNames();

    void pick();        // a name chosen from Combo4's list
    void addQuery();    // Command10
    void removeQuery(); // Command12

private:
    Services services_;
    Widgets w_;
};

// Inserts text into the box's list at its place in case-blind order; the
// box's own text does not change.
void insertSorted(QComboBox &box, const QString &text);

} // namespace vantrel
