#pragma once

#include "Task.h"

#include <QObject>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;

namespace vantrel {

class Form1;

// Import File: the progress panel Frame9 that covers the window while a
// delimited file goes into a table, its animated caption Label19, the
// Cancel Import button Command22 and the animation timer Timer2; the
// import's steps run in ImportJob.
class ImportPanel : public QObject {
    Q_OBJECT
public:
    explicit ImportPanel(Form1 &window);

    QLabel *Label19 = nullptr;
    QPushButton *Command22 = nullptr; // Cancel Import
    QTimer *Timer2 = nullptr;

    // Label19's tag: the last percentage text ("37%").
    QString tag() const { return tag_; }

    void importFile();
    void cancelImport();
    void animate(); // a Timer2 tick

signals:
    // Label19's tag was set (each time, also to the same value).
    void tagSet(const QString &tag);

private:
    Task<> importFileWork();
    void setTag(const QString &tag);
    void showPanel();

    Form1 &w_;
    QString tag_;
};

} // namespace vantrel
