#include "Dialogs.h"

#include "QtDialogs.h"

namespace vantrel {

namespace {
Dialogs *installed = nullptr;
}

Dialogs &dialogs()
{
    if (installed)
        return *installed;
    static QtDialogs qtDialogs;
    return qtDialogs;
}

void setDialogs(Dialogs *service)
{
    installed = service;
}

}  // namespace vantrel
