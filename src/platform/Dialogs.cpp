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
    Task<> message(const QString &text) override { return installedOrQt().message(text); }
    Task<> message(const QString &text, Icon icon) override { return installedOrQt().message(text, icon); }
    Task<bool> question(const QString &text) override { return installedOrQt().question(text); }
    Task<int> showModal(QDialog &dialog) override { return installedOrQt().showModal(dialog); }
    void tell(const QString &text) override { installedOrQt().tell(text); }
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
