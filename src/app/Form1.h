#pragma once

#include <QMainWindow>

namespace vantrel {

// The main window: the program opens it first and ends when it closes.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int DesignWidthTwips = 10530;
    static constexpr int DesignHeightTwips = 7050;

    explicit Form1(QWidget *parent = nullptr);
};

} // namespace vantrel
