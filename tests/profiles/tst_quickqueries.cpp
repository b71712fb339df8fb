// The quick query panel through the real window: adding with its refusals,
// replacing, picking, removing, the sorted list and names that differ only
// in letter case.

#include "ConnectionProfile.h"
#include "Form1.h"
#include "PanelTesting.h"
#include "RecordingDialogs.h"
#include "SettingsStore.h"
#include "TestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace vantrel;
using namespace vantrel::test;

namespace {

void add(Form1 &w, const QString &name, const QString &query)
{
    w.Text1->setPlainText(query);
    w.Text12->setText(name);
    w.Command10->click();
}

QString storedQuery(const QString &name)
{
    return settings().GetSetting(kAppName, QStringLiteral("QuickQuery"), name, QStringLiteral("<none>"));
}

} // namespace

class QuickQueriesTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        clearStore();
        recordingDialogs().clear();
    }

    void addRefusals_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("message");
        QTest::newRow("no query") << "" << "" << "" << "You must have a query in the query box to use this feature";
        QTest::newRow("no name") << "select 1" << "" << "Alpha" << "You must select a name first to use this feature";
        QTest::newRow("no profile") << "select 1" << "mine" << "" << "You must have a profile for this feature";
    }

    void addRefusals()
    {
        QFETCH(QString, query);
        QFETCH(QString, name);
        QFETCH(QString, profile);
        QFETCH(QString, message);
        Form1 w;
        w.Combo2->setEditText(profile);
        add(w, name, query);
        QCOMPARE(recordingDialogs().messages, QStringList{message});
        QCOMPARE(stored(QStringLiteral("QuickQuery")), QStringList());
        QCOMPARE(listOf(w.Combo4), QStringList());
        QCOMPARE(w.Text12->text(), name);
    }

    void addReplacePickRemove()
    {
        Form1 w;
        w.Combo2->setEditText(QStringLiteral("Alpha"));
        add(w, QStringLiteral("Orders"), QStringLiteral("select * from orders"));
        QCOMPARE(listOf(w.Combo4), QStringList{"Orders"});
        QCOMPARE(w.Combo4->currentText(), QString());
        QCOMPARE(w.Text12->text(), QString());
        add(w, QStringLiteral("zones"), QStringLiteral("select * from zones"));
        add(w, QStringLiteral("accounts"), QStringLiteral("select *\r\nfrom accounts"));
        QCOMPARE(listOf(w.Combo4), QStringList({"accounts", "Orders", "zones"}));

        // The same name again replaces the text and keeps one entry.
        add(w, QStringLiteral("Orders"), QStringLiteral("select id from orders"));
        QCOMPARE(listOf(w.Combo4), QStringList({"accounts", "Orders", "zones"}));
        QCOMPARE(storedQuery(QStringLiteral("Orders")), QStringLiteral("select id from orders"));
        QCOMPARE(recordingDialogs().messages, QStringList());

        // Picking puts the text into the query box, and with Check1 ticked
        // into the current profile.
        w.Check1->setChecked(true);
        w.Text1->clear();
        QVERIFY(choose(w.Combo4, QStringLiteral("accounts")));
        QCOMPARE(w.Text1->toPlainText(), QStringLiteral("select *\nfrom accounts"));
        QCOMPARE(w.Text12->text(), QStringLiteral("accounts"));
        QCOMPARE(settings().GetSetting(kAppName, "ProfilesData\\Alpha", "Text1"), QStringLiteral("select *\r\nfrom accounts"));

        // A name whose stored text is empty changes nothing.
        settings().SaveSetting(kAppName, "QuickQuery", "blank", "");
        w.Combo4->addItem(QStringLiteral("blank"));
        QVERIFY(choose(w.Combo4, QStringLiteral("blank")));
        QCOMPARE(w.Text1->toPlainText(), QStringLiteral("select *\nfrom accounts"));
        QCOMPARE(w.Text12->text(), QStringLiteral("accounts"));

        // Remove deletes from store and list and empties the box only.
        QVERIFY(choose(w.Combo4, QStringLiteral("Orders")));
        w.Command12->click();
        QCOMPARE(storedQuery(QStringLiteral("Orders")), QStringLiteral("<none>"));
        QCOMPARE(listOf(w.Combo4), QStringList({"accounts", "zones", "blank"}));
        QCOMPARE(w.Combo4->currentText(), QString());
        QCOMPARE(w.Text12->text(), QStringLiteral("Orders"));
        QCOMPARE(w.Text1->toPlainText(), QStringLiteral("select id from orders"));

        // A typed name that is not stored: nothing but the box's text goes.
        w.Combo4->setEditText(QStringLiteral("unknown"));
        w.Command12->click();
        QCOMPARE(listOf(w.Combo4), QStringList({"accounts", "zones", "blank"}));
        QCOMPARE(stored(QStringLiteral("QuickQuery")).size(), 3);
        QCOMPARE(w.Combo4->currentText(), QString());
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    void namesDifferingInLetterCaseAreOneQuery()
    {
        {
            Form1 w;
            w.Combo2->setEditText(QStringLiteral("Alpha"));
            add(w, QStringLiteral("report"), QStringLiteral("select 1"));
            add(w, QStringLiteral("REPORT"), QStringLiteral("select 2"));
            // The store holds one entry under the first spelling, with the
            // later text; the list shows just that entry, now and after a start.
            QCOMPARE(stored(QStringLiteral("QuickQuery")), QStringList{"report=select 2"});
            QCOMPARE(listOf(w.Combo4), QStringList{"report"});
            QVERIFY(choose(w.Combo4, QStringLiteral("report")));
            QCOMPARE(w.Text1->toPlainText(), QStringLiteral("select 2"));
        }
        Form1 w;
        QCOMPARE(listOf(w.Combo4), QStringList{"report"});
        w.Combo4->setEditText(QStringLiteral("Report"));
        w.Command12->click();
        QCOMPARE(stored(QStringLiteral("QuickQuery")), QStringList());
        QCOMPARE(listOf(w.Combo4), QStringList());
    }

    void sharedByAllProfiles()
    {
        for (const char *name : {"Alpha", "Beta"}) {
            ConnectionProfile profile;
            profile.name = QLatin1String(name);
            saveProfile(settings(), profile);
        }
        settings().SaveSetting(kAppName, "QuickQuery", "b", "select 'b'");
        settings().SaveSetting(kAppName, "QuickQuery", "A", "select 'a'");
        // Start-up selects the last profile (which fills the list) and then
        // fills the list again: each name is still listed once.
        settings().SaveSetting(kAppName, "Profiles", "LoadProfile", "1");
        settings().SaveSetting(kAppName, "Profiles", "ProfileName", "Alpha");
        Form1 w;
        QCOMPARE(listOf(w.Combo4), QStringList({"A", "b"}));
        QVERIFY(choose(w.Combo2, QStringLiteral("Alpha")));
        add(w, QStringLiteral("from alpha"), QStringLiteral("select 'alpha'"));
        QVERIFY(choose(w.Combo2, QStringLiteral("Beta")));
        QCOMPARE(listOf(w.Combo4), QStringList({"A", "b", "from alpha"}));
        QVERIFY(choose(w.Combo4, QStringLiteral("from alpha")));
        QCOMPARE(w.Text1->toPlainText(), QStringLiteral("select 'alpha'"));
    }
};

VANTREL_TEST_MAIN(QuickQueriesTest)
#include "tst_quickqueries.moc"
