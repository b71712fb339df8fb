#pragma once

#include "Task.h"

#include <QObject>

namespace vantrel {

class Form2;

namespace tools {

// The tools window's "Find Value in Sql Database" frame: a click on "&Find"
// searches every user table of the database for the search string as work
// of the window; the button reads "Cancel" meanwhile, and a click on it
// stops the search before its next row.
class FindPanel : public QObject {
    Q_OBJECT
public:
    explicit FindPanel(Form2 &window);

    // Command10: Find, or Cancel while a search runs; either is work of
    // its own of the window.
    void findClicked();

private:
    Task<> find();
    void saveInputs();
    Task<> search();

    Form2 &w_;
};

} // namespace tools
} // namespace vantrel
