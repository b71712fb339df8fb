/*
 * Stands in for the user: each call stores its text in public lists and finishes without waiting
 * for input. Answers come from a queue filled beforehand, and modal windows go to the test's
 * handler. Everything gathers until clear().
 */
#include "RecordingDialogs.h"

#include <QDialog>

namespace vantrel {

Task<> RecordingDialogs::message(const QString &text)
{
    return message(text, Icon::None);
}

Task<> RecordingDialogs::message(const QString &text, Icon icon)
{
    messages << text;
    icons << icon;
    co_return;
}

void RecordingDialogs::tell(const QString &text)
{
    messages << text;
    // Keeps icons as long as messages, so one index fits both.
    icons << Icon::None;
}

Task<bool> RecordingDialogs::question(const QString &text)
{
    questions << text;
    if (answers.isEmpty()) {
        // With one answer queued, a second question lands here and gets false.
        unscriptedQuestions << text;
        co_return false;
    }
    co_return answers.takeFirst();
}

Task<int> RecordingDialogs::showModal(QDialog &dialog)
{
    // Counted before the handler runs, so the handler already sees its own window included.
    ++modalCount;
    // Shown as exec() would, so code that runs when the window appears runs.
    dialog.show();
    int result;
    if (modalHandler) {
        result = modalHandler(dialog);
    } else {
        dialog.reject();
        result = QDialog::Rejected;
    }
    dialog.hide();
    co_return result;
}

void RecordingDialogs::queueAnswers(std::initializer_list<bool> more)
{
    for (bool answer : more)
        answers << answer;
}

void RecordingDialogs::clear()
{
    messages.clear();
    icons.clear();
    questions.clear();
    unscriptedQuestions.clear();
    answers.clear();
    modalHandler = nullptr;
    modalCount = 0;
}

}  // namespace vantrel
