#pragma once

// What a window keeps its settings in and talks to the user through. The
// program's main() hands the process's own pair to its first window, which
// hands it on to the windows and panels it makes; a test can give each window
// a store and a dialog service of its own.

namespace vantrel {

class Dialogs;
class SettingsStore;

struct Services {
    SettingsStore &settings;
    Dialogs &dialogs;
};

// The process's store at its default place (settings()) and the dialog
// service installed for the process (dialogs()).
Services processServices();

} // namespace vantrel
