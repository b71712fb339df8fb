#pragma once

#include <QObject>

class QComboBox;

namespace vantrel {

class Form2;

namespace tools {

struct ObjectName;

// The tools window's "Sql Compare" frame: Connect fills both object lists
// from the two servers, Compare compares the chosen pair (or, with "All" on
// both sides, every object of the two databases) and View Log shows the
// compare log. Connect and Compare are work of the window; one of them
// runs at a time.
class ComparePanel : public QObject {
    Q_OBJECT
public:
    explicit ComparePanel(Form2 &window);

    void connectClicked(); // Command11
    void compareClicked(); // Command9
    void viewLogClicked(); // Command12

private:
    void saveInputs();
    ObjectName objectNameOf(const QComboBox *list) const;
    QString connection1() const;
    QString connection2() const;

    Form2 &w_;
};

} // namespace tools
} // namespace vantrel
