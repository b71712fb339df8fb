// Start-up, the notification-area icon, staying on top and the end.

#include "ConnectionProfile.h"
#include "ConnectionStrings.h"
#include "Dialogs.h"
#include "Form1.h"
#include "Form1Settings.h"
#include "WorkRegistry.h"
#include "PreviousQueriesPanel.h"
#include "ProfilePanel.h"
#include "QueryRun.h"
#include "QuickQueryPanel.h"
#include "ResultGrid.h"
#include "SettingsStore.h"
#include "StayOnTop.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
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

void Form1::startUp()
{
    grid().setColWidth(0, 1);
    grid().setColWidth(1, 1);
    if (readWindowSetting(settings(), WindowKey::OutputMode).toShort() == 1)
        optionPlainText();
    else
        optionDataGrid();
    Combo1->addItems(databaseTypeList());
    Combo1->setCurrentIndex(-1);
    // A store that refuses a read (busy, damaged on disk) leaves that step
    // out; the window still opens.
    trySetting([this] { LoadProfiles(); });
    LoadLastProfileonStartup->setChecked(false);
    trySetting([this] {
        if (loadsLastProfile(settings())) {
            LoadLastProfileonStartup->setChecked(true);
            Combo2->setEditText(lastProfileName(settings()));
            selectProfile();
        }
    });
    Check5->setChecked(readWindowSetting(settings(), WindowKey::ShowQuickQuery).toShort() != 0);
    trySetting([this] { quickQueries_->loadNames(); });
    QFont queryFont = Text1->font();
    queryFont.setPointSizeF(readWindowSetting(settings(), WindowKey::QueryFontSize).toFloat());
    Text1->setFont(queryFont);
    QFont gridFont = MSFlexGrid1->font();
    gridFont.setPointSizeF(readWindowSetting(settings(), WindowKey::GridFontSize).toFloat());
    MSFlexGrid1->setFont(gridFont);
    IncludeHeaders->setChecked(readWindowSetting(settings(), WindowKey::IncludeHeaders) == QLatin1String("True"));
    RunOnlySelectedText->setChecked(readWindowSetting(settings(), WindowKey::RunOnlySelectedText) == QLatin1String("True"));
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
    startWork(QStringLiteral("Exit"), {Claim::Dialog}, {Claim::Dialog}, [this]() -> Task<> {
        const bool sure = co_await dialogs().question(QStringLiteral("Are You sure you want to Exit"));
        if (sure)
            QApplication::quit();
    });
}

namespace {
// How long a closing window lets a direct-edit write go on before it is
// cancelled (the program ends within a few seconds whatever the server does).
constexpr int kEditWriteGraceMs = 3000;
} // namespace

void Form1::closeEvent(QCloseEvent *event)
{
    WorkRegistry &work = WorkRegistry::instance();
    if (!work.idle(this)) {
        // Every job of the window is cancelled; the window goes, and the
        // program ends, once the last has unwound.
        event->ignore();
        if (closeWhenIdle_)
            return;
        closeWhenIdle_ = true;
        work.stopHolders(this);
        cancelQuery();
        // A direct-edit change being written is let finish, so the user's
        // edit is kept, and an import stops by itself at its next line, so
        // the lines before are stored; a server that holds either up is
        // given a few seconds.
        work.cancelAll(this, {Claim::EditWrite, Claim::Import});
        QTimer::singleShot(kEditWriteGraceMs, this, [this] { WorkRegistry::instance().cancelAll(this); });
        return;
    }
    event->accept();
    QApplication::quit();
}

bool Form1::runInProgress() const { return WorkRegistry::instance().holder(this, {Claim::Run}) != nullptr; }

bool Form1::startWork(const QString &name, const QStringList &claims, const QStringList &conflicts,
                      std::function<Task<>()> body)
{
    WorkRegistry &work = WorkRegistry::instance();
    if (const Job *busy = work.holder(this, conflicts)) {
        tellUser(dialogs(), QStringLiteral("%1 cannot start while %2 is still going on.").arg(name, busy->name()));
        return false;
    }
    startJob(this, name, claims, std::move(body));
    return true;
}

} // namespace vantrel
