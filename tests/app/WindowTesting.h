#pragma once

// What the main window's tests share: filling the profile panel and running
// a text as the user does.

#include "ConnectionStrings.h"
#include "Form1.h"
#include "FormFile.h"
#include "RecordingDialogs.h"
#include "Settle.h"

#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace vantrel::test {

// The profile panel filled with the fields; both auto-save boxes cleared.
inline void fill(Form1 &w, const ProfileFields &f)
{
    w.Combo1->setEditText(f.typeText);
    w.Text4->setText(f.userName);
    w.Text5->setText(f.password);
    w.Text8->setText(f.location);
    w.Text9->setText(f.databaseName);
    w.Check1->setChecked(false);
    w.Check4->setChecked(false);
}

// Puts the text into the query box, clicks Run and waits for the run to end.
inline void runText(Form1 &w, const QString &sql)
{
    w.Text1->setPlainText(sql);
    w.Command1->click();
    QVERIFY(settle());
}

// From now on the file chooser, whenever it opens, is given path and OK.
inline void answerFileChooserWith(const QString &path)
{
    recordingDialogs().modalHandler = [path](QDialog &dialog) {
        static_cast<FormFile &>(dialog).Text2->setText(path);
        static_cast<FormFile &>(dialog).Command1->click();
        return int(QDialog::Accepted);
    };
}

// Run enabled, Cancel disabled: no run is going on.
inline bool idle(Form1 &w) { return w.Command1->isEnabled() && !w.Command9->isEnabled(); }

} // namespace vantrel::test
