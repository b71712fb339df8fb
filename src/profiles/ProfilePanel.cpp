#include "ProfilePanel.h"
#include "WorkRegistry.h"

#include "ConnectionProfile.h"
#include "Dialogs.h"
#include "LineEnds.h"
#include "QuickQueryPanel.h"
#include "SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <exception>

namespace vantrel {

namespace {

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Leaving a control for another control of the program; opening a drop-down
// list or switching to another program is no leaving.
bool isLeaving(const QEvent *event)
{
    // The type is tested first because only focus events may be cast to QFocusEvent below.
    if (event->type() != QEvent::FocusOut)
        return false;
    const auto reason = static_cast<const QFocusEvent *>(event)->reason();
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

} // namespace

ProfilePanel::ProfilePanel(const Services &services, const Widgets &widgets)
    : QObject(widgets.window), services_(services), w_(widgets), queryText_(services)
{
    connect(w_.Check1, &QCheckBox::toggled, this, [this](bool on) { writeCurrent(ProfileKey::SaveCurrent, flag(on)); });
    connect(w_.Check4, &QCheckBox::toggled, this, [this](bool on) { writeCurrent(ProfileKey::SaveAll, flag(on)); });
    connect(w_.Text1, &QPlainTextEdit::textChanged, this, &ProfilePanel::keepQueryText);
    connect(w_.Combo2, qOverload<int>(&QComboBox::activated), this, [this] { selectProfile(); });
    connect(w_.Combo1, qOverload<int>(&QComboBox::activated), this, &ProfilePanel::databaseTypeChosen);
    connect(w_.Text5, &QLineEdit::textEdited, this, &ProfilePanel::rememberPasswords);
    connect(w_.Text10, &QLineEdit::textEdited, this, &ProfilePanel::rememberPasswords);
    connect(w_.Command4, &QPushButton::clicked, this, &ProfilePanel::saveProfile);
    // The question waits for the user as work of the window.
    connect(w_.Command5, &QPushButton::clicked, this, [this] {
        if (!WorkRegistry::instance().holder(w_.window, {Claim::Dialog}))
            runAsWorkOfItsOwn(w_.window, QStringLiteral("Delete Profile"), {Claim::Dialog},
                              [this]() -> Task<> { co_await deleteProfile(); });
    });
    w_.Combo2->installEventFilter(this);
    w_.Text9->installEventFilter(this);
}

void ProfilePanel::writeCurrent(const char *key, const QString &value)
{
    trySetting([&] { saveProfileField(services_.settings, w_.Combo2->currentText(), key, value); });
}

void ProfilePanel::keepQueryText()
{
    // Check1 decides whether typing is stored at all; while it is clear, the text reaches the
    // store only through Save.
    if (!w_.Check1->isChecked())
        return;
    // A name without a section of its own stores nothing. A store that
    // refuses the text is told as work of its own, never inside the change
    // signal (work that fills the box, File Open, changes it too).
    if (const std::optional<QString> section = profileSection(w_.Combo2->currentText()))
        queryText_.keep(*section, QLatin1String(ProfileKey::QueryText), withCrLf(w_.Text1->toPlainText()));
}

void ProfilePanel::LoadProfiles()
{
    w_.Combo2->clear();
    w_.Combo2->setEditText(QString());
    w_.Combo2->addItems(profileNames(services_.settings));
    // Adding the first entry makes it current; the box is to stay empty.
    w_.Combo2->setCurrentIndex(-1);
    w_.Combo2->setEditText(QString());
}

void ProfilePanel::selectProfile()
{
    // Every step may fail on its own; the next one still runs. A name that
    // cannot have a section of its own reads as a profile never saved:
    // empty fields and both auto-save boxes ticked.
    const QString name = w_.Combo2->currentText();
    auto field = [&](const char *key, const QString &fallback = {}) {
        return profileField(services_.settings, name, key, fallback);
    };
    auto tick = [&](QCheckBox *box, const char *key) {
        bool number = false;
        // A missing key reads as "1" and ticks the box, "0" clears it, and text that is not a
        // number leaves the box as it was.
        const short value = field(key, QStringLiteral("1")).toShort(&number);
        if (number)
            box->setChecked(value != 0);
    };
    // Setting the query box stores it again through its change handler while
    // Check1 (still the previous profile's value) is ticked.
    trySetting([&] { w_.Text1->setPlainText(withLf(field(ProfileKey::QueryText))); });
    trySetting([&] { w_.Text4->setText(field(ProfileKey::UserName)); });
    trySetting([&] { w_.Text8->setText(field(ProfileKey::Location)); });
    trySetting([&] { w_.Text9->setText(field(ProfileKey::DatabaseName)); });
    // Sets the text without choosing an entry, so a stored type that is not in the list still
    // shows and databaseTypeChosen does not run.
    trySetting([&] { w_.Combo1->setEditText(field(ProfileKey::TypeText)); });
    // The two ticks come after the query text: Combo2 already shows the new name, so a box that
    // changes writes its value back to this profile.
    trySetting([&] { tick(w_.Check1, ProfileKey::SaveCurrent); });
    trySetting([&] { tick(w_.Check4, ProfileKey::SaveAll); });
    trySetting([&] { saveLastProfileName(services_.settings, name); });
    // An unknown name gives empty passwords, which clears what the previous profile left in the
    // two boxes.
    const Passwords remembered = passwords_.value(name.toCaseFolded());
    w_.Text5->setText(remembered.user);
    w_.Text10->setText(remembered.database);
    if (w_.quickQueries)
        trySetting([&] { w_.quickQueries->reloadNames(); });
}

void ProfilePanel::saveProfile()
{
    const QString name = w_.Combo2->currentText();
    if (name.trimmed().isEmpty()) {
        tellUser(services_.dialogs, QStringLiteral("Please type a name for the profile in the Profile Name box first."));
        return;
    }
    if (!profileSection(name)) {
        tellUser(services_.dialogs,
                 QStringLiteral("A profile name cannot contain a backslash (\\). Please choose another name."));
        return;
    }
    ConnectionProfile profile;
    profile.name = name;
    profile.queryText = withCrLf(w_.Text1->toPlainText());
    profile.userName = w_.Text4->text();
    profile.location = w_.Text8->text();
    profile.databaseName = w_.Text9->text();
    profile.typeText = w_.Combo1->currentText();
    profile.saveCurrent = w_.Check1->isChecked();
    profile.saveAll = w_.Check4->isChecked();
    rememberPasswords();
    try {
        vantrel::saveProfile(services_.settings, profile);
    } catch (const std::exception &error) {
        tellUser(services_.dialogs, QString::fromUtf8(error.what()));
    }
}

Task<> ProfilePanel::deleteProfile()
{
    const QString name = w_.Combo2->currentText();
    if (name.trimmed().isEmpty()) {
        co_await services_.dialogs.message(QStringLiteral("Please choose the profile to delete in the Profile Name box first."));
        co_return;
    }
    const bool sure = co_await services_.dialogs.question(QStringLiteral("Are You sure you want to Delete this Profile?"));
    if (!sure)
        co_return;
    vantrel::deleteProfile(services_.settings, name);
    LoadProfiles();
}

void ProfilePanel::rememberPasswords()
{
    const QString name = w_.Combo2->currentText();
    // Case is folded here and in selectProfile, so "Sales" and "sales" share one entry. Names
    // without a section are not remembered.
    if (profileSection(name))
        passwords_.insert(name.toCaseFolded(), {w_.Text5->text(), w_.Text10->text()});
}

void ProfilePanel::databaseTypeChosen(int index)
{
    if (w_.Combo1->itemText(index) != QLatin1String("Suggestion"))
        return;
    const QString address = services_.settings.GetSetting(kAppName, QStringLiteral("About"), QStringLiteral("SuggestionAddress"),
                                                  QStringLiteral("vantrel@example.org"));
    tellUser(services_.dialogs, QStringLiteral("Please e-mail any suggestions about new database types to access, or about "
                                               "other features, to ") +
                                    address + QLatin1Char('.'));
}

bool ProfilePanel::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only watches: the event is passed on below whatever happens here.
    if (isLeaving(event)) {
        if (watched == w_.Text9) {
            // Leaving the database name offers it as the profile name, but only while that is
            // blank, so a typed name is not overwritten. Setting the text loads no profile.
            if (w_.Combo2->currentText().trimmed().isEmpty())
                w_.Combo2->setEditText(w_.Text9->text());
        } else if (watched == w_.Combo2) {
            // A name can be typed without activated firing, so the quick queries are also reloaded
            // when the box is left.
            if (w_.quickQueries)
                trySetting([&] { w_.quickQueries->reloadNames(); });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vantrel
