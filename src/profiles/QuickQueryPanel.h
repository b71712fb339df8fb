#pragma once

#include <QObject>

namespace vantrel {

class Form1;

// The quick query panel (Frame2): named query texts shared by all profiles.
class QuickQueryPanel : public QObject {
    Q_OBJECT
public:
    explicit QuickQueryPanel(Form1 &window);

    // Fills the name list from the store (start-up and leaving Combo2).
    void loadNames();

private:
    Form1 &w_;
};

} // namespace vantrel
