// Start-up, the notification-area icon, staying on top, About, Help and the end.

#include "ConnectionStrings.h"
#include "Dialogs.h"
#include "Form1.h"
#include "PreviousQueriesPanel.h"
#include "ProfilePanel.h"
#include "QueryRun.h"
#include "QuickQueryPanel.h"
#include "ResultGrid.h"
#include "SettingsStore.h"
#include "StayOnTop.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QMenu>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QUrl>

namespace vantrel {

namespace {
QString setting(const QString &section, const QString &key, const QString &fallback)
{
    return settings().GetSetting(kAppName, section, key, fallback);
}
} // namespace

void Form1::connectHandlers()
{
    connect(Command1, &QPushButton::clicked, this, &Form1::runQuery);
    // F5 and Ctrl+Enter run the query too, like Alt+R; only while Run is enabled.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (Command1->isEnabled())
                Command1->click();
        });
    }
    connect(Command9, &QPushButton::clicked, this, &Form1::cancelQuery);
    connect(Command8, &QPushButton::clicked, this, &Form1::minimizeToTray);
    connect(Check2, &QCheckBox::toggled, Frame1, &QWidget::setVisible);
    connect(Check5, &QCheckBox::toggled, this, [this](bool on) {
        Frame2->setVisible(on);
        settings().SaveSetting(kAppName, QStringLiteral("check5"), QStringLiteral("showhide"),
                               on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(Option1, &QRadioButton::clicked, this, &Form1::optionPlainText);
    connect(Option2, &QRadioButton::clicked, this, &Form1::optionDataGrid);
    connect(PlainText, &QAction::triggered, this, &Form1::optionPlainText);
    connect(DataGrid, &QAction::triggered, this, &Form1::optionDataGrid);
    connect(DirectEdit, &QAction::triggered, this, &Form1::toggleDirectEdit);
    connect(DataOutputtoFile, &QAction::triggered, this, &Form1::toggleDataOutputToFile);
    connect(Option4, &QRadioButton::clicked, this, &Form1::DataGridReadWrite);
    connect(Option5, &QRadioButton::clicked, this, &Form1::DataGridReadWrite);
    connect(DataGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { UndoMenu->popup(DataGrid1->viewport()->mapToGlobal(at)); });
    connect(RunOnlySelectedText, &QAction::triggered, this, [this](bool on) {
        settings().SaveSetting(kAppName, QStringLiteral("Profiles"), QStringLiteral("OnlyText"),
                               on ? QStringLiteral("True") : QStringLiteral("False"));
    });
    connect(IncludeHeaders, &QAction::triggered, this, [this](bool on) {
        settings().SaveSetting(kAppName, QStringLiteral("Profiles"), QStringLiteral("IncludeHeaders"),
                               on ? QStringLiteral("True") : QStringLiteral("False"));
    });
    connect(LoadLastProfileonStartup, &QAction::triggered, this, [](bool on) {
        settings().SaveSetting(kAppName, QStringLiteral("Profiles"), QStringLiteral("LoadProfile"),
                               on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    // A choice sets the box as the item's tick was before the choice; the
    // tick then shows the opposite, as designed.
    connect(AutomacticallySaveSqlStatements, &QAction::triggered, this, [this](bool on) { Check1->setChecked(!on); });
    connect(AutomaticallySaveAllSQLStatements, &QAction::triggered, this,
            [this](bool on) { Check4->setChecked(!on); });
    connect(StayonTopWindow, &QAction::triggered, this, &Form1::toggleStayOnTop);
    connect(MFontSettings, &QAction::triggered, this, &Form1::fontSettings);
    connect(Command14, &QPushButton::clicked, this, &Form1::fontSettingsOk);
    connect(Command15, &QPushButton::clicked, Frame5, &QWidget::hide);
    connect(Exitm, &QAction::triggered, this, &Form1::exitAsked);
    connect(About, &QAction::triggered, this, [] {
        dialogs().message(QStringLiteral("Vantrel 2.1\n\n") +
                          setting(QStringLiteral("About"), QStringLiteral("Rights"),
                                  QStringLiteral("Copyright the Vantrel developers. All rights reserved.")) +
                          QLatin1Char('\n') +
                          setting(QStringLiteral("About"), QStringLiteral("Author"),
                                  QStringLiteral("Written by the Vantrel developers")) +
                          QLatin1Char('\n') +
                          setting(QStringLiteral("About"), QStringLiteral("Contact"),
                                  QStringLiteral("vantrel@example.org")) +
                          QLatin1Char('\n') +
                          setting(QStringLiteral("About"), QStringLiteral("WebPage"),
                                  QStringLiteral("https://vantrel.example.org/")));
    });
    connect(Help, &QAction::triggered, this, [] {
        QDesktopServices::openUrl(QUrl(setting(QStringLiteral("About"), QStringLiteral("HelpPage"),
                                               QStringLiteral("https://vantrel.example.org/help"))));
    });
    for (QWidget *arrowOver : {static_cast<QWidget *>(Frame1), static_cast<QWidget *>(Frame2),
                               static_cast<QWidget *>(Frame8), static_cast<QWidget *>(Text1),
                               static_cast<QWidget *>(Text2)}) {
        arrowOver->setMouseTracking(true);
        arrowOver->installEventFilter(this);
    }
}

void Form1::startUp()
{
    grid().setColWidth(0, 1);
    grid().setColWidth(1, 1);
    if (setting(QStringLiteral("Options"), QStringLiteral("OptionBox"), QStringLiteral("2")).toShort() == 1)
        optionPlainText();
    else
        optionDataGrid();
    Combo1->addItems(databaseTypeList());
    Combo1->setCurrentIndex(-1);
    LoadProfiles();
    if (setting(QStringLiteral("Profiles"), QStringLiteral("LoadProfile"), QStringLiteral("0")).toShort() == 1) {
        LoadLastProfileonStartup->setChecked(true);
        Combo2->setEditText(setting(QStringLiteral("Profiles"), QStringLiteral("ProfileName"), QString()));
        selectProfile();
    } else {
        LoadLastProfileonStartup->setChecked(false);
    }
    Check5->setChecked(setting(QStringLiteral("check5"), QStringLiteral("showhide"), QStringLiteral("0")).toShort() != 0);
    quickQueries_->loadNames();
    QFont queryFont = Text1->font();
    queryFont.setPointSizeF(setting(QStringLiteral("Options"), QStringLiteral("FontSizeText1"), QStringLiteral("10")).toFloat());
    Text1->setFont(queryFont);
    QFont gridFont = MSFlexGrid1->font();
    gridFont.setPointSizeF(
        setting(QStringLiteral("Options"), QStringLiteral("FontSizeMSFlexGrid1"), QStringLiteral("10")).toFloat());
    MSFlexGrid1->setFont(gridFont);
    IncludeHeaders->setChecked(setting(QStringLiteral("Profiles"), QStringLiteral("IncludeHeaders"),
                                       QStringLiteral("False")) == QLatin1String("True"));
    RunOnlySelectedText->setChecked(setting(QStringLiteral("Profiles"), QStringLiteral("OnlyText"),
                                            QStringLiteral("True")) == QLatin1String("True"));
}

void Form1::LoadProfiles() { profiles_->LoadProfiles(); }

void Form1::selectProfile() { profiles_->selectProfile(); }

void Form1::LogStatement() { previousQueries_->LogStatement(); }

void Form1::AddIconTray()
{
    if (!tray_) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(QStringLiteral("Vantrel 2.1"));
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // A left press arrives as Trigger, a right press as Context.
            if (reason == QSystemTrayIcon::Trigger)
                trayPressed(513 * 15);
            else if (reason == QSystemTrayIcon::Context)
                trayPressed(516 * 15);
        });
    }
    tray_->show();
}

bool Form1::trayIconShown() const { return tray_ && tray_->isVisible(); }

void Form1::minimizeToTray()
{
    AddIconTray();
    // Without a notification area the window could never come back from
    // hiding: it is minimised instead.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void Form1::trayPressed(int xTwips)
{
    if (xTwips == 7695 || xTwips == 7740) {
        showNormal();
        raise();
    }
}

void Form1::toggleStayOnTop()
{
    // The item's tick flipped already; it now says what is wanted.
    SetStayOnTop(*this, StayonTopWindow->isChecked());
}

void Form1::exitAsked()
{
    if (dialogs().question(QStringLiteral("Are You sure you want to Exit")))
        QApplication::quit();
}

void Form1::closeEvent(QCloseEvent *event)
{
    event->accept();
    QApplication::quit();
}

} // namespace vantrel
