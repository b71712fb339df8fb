// Output modes, direct edit switches and the font panel.

#include "DirectEditModel.h"
#include "ShowFailure.h"
#include "Dialogs.h"
#include "FormFile.h"
#include "Form1.h"
#include "Form1Settings.h"
#include "SettingsStore.h"
#include "WorkRegistry.h"

#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableView>

namespace vantrel {

void Form1::optionPlainText()
{
    Text2->show();
    MSFlexGrid1->hide();
    DataGrid->setChecked(false);
    PlainText->setChecked(true);
    keepWindowSetting(services_, WindowKey::OutputMode, QStringLiteral("1"));
}

void Form1::optionDataGrid()
{
    Text2->hide();
    MSFlexGrid1->show();
    DataGrid->setChecked(true);
    PlainText->setChecked(false);
    keepWindowSetting(services_, WindowKey::OutputMode, QStringLiteral("2"));
}

void Form1::toggleDirectEdit()
{
    // The item's tick flipped already: it was ticked when it now is not.
    if (!DirectEdit->isChecked())
        return; // the panel keeps its visibility until the next run
    DataGridReadWrite();
    Frame4->hide();
}

Task<> Form1::toggleDataOutputToFile()
{
    if (!DataOutputtoFile->isChecked())
        co_return;
    fileChooser_.forgetPath(FileChooserTarget::ExportFile);
    co_await fileChooser_.show(FileChooserPanel::Export, FileChooserTarget::ExportFile);
    DataOutputtoFile->setChecked(true); // ticked whether or not a file was chosen
}

void Form1::DataGridReadWrite()
{
    if (!directEdit_)
        return;
    if (Option4->isChecked())
        directEdit_->setReadOnly(true);
    else if (Option5->isChecked())
        directEdit_->setReadOnly(false);
}

void Form1::bindDirectEdit(DirectEditModel *model)
{
    model->setWorkWindow(this);
    DataGrid1->setModel(model);
    // A write the database refuses is told like any failure of the run; the
    // cell keeps the stored value. The message is awaited as work of its own
    // that holds the edit as the write did, so nothing starts that the write
    // would have refused until it is answered.
    connect(model, &DirectEditModel::writeFailed, this, [this](long number, const QString &description) {
        runAsWorkOfItsOwn(this, QStringLiteral("The change to the grid"), {Claim::EditWrite},
                          [this, number, description]() -> Task<> {
                              co_await showFailure(dialogs(), number, description);
                          });
    });
    delete directEdit_; // the previous row set and its connection go with it
    directEdit_ = model;
}

void Form1::fontSettings()
{
    Text14->setText(QString::number(Text1->font().pointSizeF()));
    Text15->setText(QString::number(MSFlexGrid1->font().pointSizeF()));
    Frame5->show();
    Frame5->raise();
}

void Form1::fontSettingsOk()
{
    bool queryOk = false, gridOk = false;
    const float querySize = QLocale().toFloat(Text14->text(), &queryOk);
    const float gridSize = QLocale().toFloat(Text15->text(), &gridOk);
    if (!queryOk || !gridOk) {
        tellUser(dialogs(), QStringLiteral("The font size must be a numeric value "));
        return;
    }
    // Sizes a font cannot take are refused by the font itself.
    QFont queryFont = Text1->font();
    if (querySize > 0)
        queryFont.setPointSizeF(querySize);
    Text1->setFont(queryFont);
    QFont gridFont = MSFlexGrid1->font();
    if (gridSize > 0)
        gridFont.setPointSizeF(gridSize);
    MSFlexGrid1->setFont(gridFont);
    Frame5->hide();
    keepSetting(services_, [this] {
        saveWindowSetting(settings(), WindowKey::QueryFontSize, Text14->text());
        saveWindowSetting(settings(), WindowKey::GridFontSize, Text15->text());
    });
}

} // namespace vantrel
