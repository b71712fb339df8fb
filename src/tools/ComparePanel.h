#pragma once

#include "Task.h"

#include <QObject>

class QComboBox;

namespace vantrel {

class Form2;

namespace tools {

struct ObjectName;
struct ToolTarget;
enum class ToolEngine;

// The tools window's "Sql Compare" frame: Connect fills both object lists
// from the two servers, Compare compares the chosen pair (or, with "All" on
// both sides, every object of the two databases) and View Log shows the
// compare log. Connect and Compare are work of the window; one of them
// runs at a time.
class ComparePanel : public QObject {
    Q_OBJECT
public:
    explicit ComparePanel(Form2 &window);

    // Connect and Compare each start work of the window.
    void connectClicked(); // Command11
    void compareClicked(); // Command9
    void viewLogClicked(); // Command12

private:
    Task<> connectLists();
    Task<> compare();
    void saveInputs();
    ObjectName objectNameOf(const QComboBox *list) const;
    ToolEngine engine() const;
    ToolTarget target1() const;
    ToolTarget target2() const;
    // False after telling the user why the chosen type cannot be compared.
    Task<bool> engineUsable(bool tables);

    Form2 &w_;
};

} // namespace tools
} // namespace vantrel
