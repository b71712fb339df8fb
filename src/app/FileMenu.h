#pragma once

#include "Task.h"

#include <QObject>

namespace vantrel {

class Form1;

// The File menu's script and export commands: File Open, File Save, File
// Save As (Specify), Export Data to File and Export Data to Clipboard.
class FileMenu : public QObject {
    Q_OBJECT
public:
    explicit FileMenu(Form1 &window);

    Task<> fileOpen();
    Task<> fileSave();
    Task<> fileSaveAs();
    Task<> exportToFile();
    Task<> exportToClipboard();

private:
    Form1 &w_;
};

} // namespace vantrel
