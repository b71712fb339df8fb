#pragma once

#include <QObject>

class QComboBox;

namespace vantrel {

class Form1;

// The quick query panel (Frame2): named query texts shared by all profiles.
// The name list (Combo4) keeps itself sorted and mirrors the stored names.
class QuickQueryPanel : public QObject {
    Q_OBJECT
public:
    explicit QuickQueryPanel(Form1 &window);

    // Adds the stored names to the list (start-up).
    void loadNames();
    // Empties the list and fills it again (profile selected, Combo2 left).
    void reloadNames();

    void pick();        // a name chosen from Combo4's list
    void addQuery();    // Command10
    void removeQuery(); // Command12

private:
    Form1 &w_;
};

// Inserts text into the box's list at its place in case-blind order; the
// box's own text does not change.
void insertSorted(QComboBox &box, const QString &text);

} // namespace vantrel
