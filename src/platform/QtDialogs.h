#pragma once

#include "Dialogs.h"

namespace vantrel {

// Message boxes and modal windows shown on the screen.
class QtDialogs : public Dialogs {
public:
    Task<> message(const QString &text) override;
    Task<> message(const QString &text, Icon icon) override;
    Task<bool> question(const QString &text) override;
    Task<int> showModal(QDialog &dialog) override;
    void tell(const QString &text) override;
};

}  // namespace vantrel
