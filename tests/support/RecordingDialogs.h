#pragma once

#include "Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vantrel {

// The dialog service of the tests: stores every text shown and answers for
// the user instead of blocking.
//
// Questions take their answers from a script (queueAnswers). A question
// asked with an empty script is answered No and also recorded in
// unscriptedQuestions, so a test can check that nothing unexpected asked.
// Modal windows are shown and handed to modalHandler, which fills them,
// presses OK or Cancel and returns the result (for example dialog.result());
// without a handler every modal window is rejected (its reject() runs).
class RecordingDialogs : public Dialogs {
public:
    Task<> message(const QString &text) override;
    Task<> message(const QString &text, Icon icon) override;
    Task<bool> question(const QString &text) override;
    Task<int> showModal(QDialog &dialog) override;
    void tell(const QString &text) override;

    void queueAnswers(std::initializer_list<bool> answers);

    // Forgets all recorded texts, scripted answers and the modal handler.
    void clear();

    QStringList messages;
    QList<Icon> icons; // one per message, Icon::None for plain ones
    QStringList questions;
    QStringList unscriptedQuestions;
    QList<bool> answers;  // consumed from the front
    std::function<int(QDialog &)> modalHandler;
    int modalCount = 0;
};

// The instance that TestEnvironment installed.
RecordingDialogs &recordingDialogs();

}  // namespace vantrel
