#pragma once

#include "Dialogs.h"

namespace vantrel {

// Message boxes and modal windows shown on the screen.
class QtDialogs : public Dialogs {
public:
    void message(const QString &text) override;
    void message(const QString &text, Icon icon) override;
    bool question(const QString &text) override;
    int showModal(QDialog &dialog) override;
};

}  // namespace vantrel
