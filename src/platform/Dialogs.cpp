#include "Dialogs.h"

#include "QtDialogs.h"

namespace vantrel {

namespace {
Dialogs *installed = nullptr;

Dialogs &installedOrQt()
{
    if (installed)
        return *installed;
    static QtDialogs qtDialogs;
    return qtDialogs;
}

// Answers through whichever service is installed at the time of the call, so
// a window handed the process's service follows setDialogs().
class ProcessDialogs : public Dialogs {
public:
    void message(const QString &text) override { installedOrQt().message(text); }
    void message(const QString &text, Icon icon) override { installedOrQt().message(text, icon); }
    bool question(const QString &text) override { return installedOrQt().question(text); }
    int showModal(QDialog &dialog) override { return installedOrQt().showModal(dialog); }
};
} // namespace

Dialogs &dialogs()
{
    static ProcessDialogs process;
    return process;
}

void setDialogs(Dialogs *service)
{
    installed = service;
}

}  // namespace vantrel
