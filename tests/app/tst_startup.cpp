// What a first run finds: the main window and the sample database.

#include "AwaitTask.h"
#include "ConnectionStrings.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "Form1.h"
#include "SampleDatabase.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "Twips.h"

#include <QFileInfo>

using namespace vantrel;

// Opens the main window and checks its name, title and size, then makes the sample database, asks
// for it a second time and counts its rows through the program's own connection classes. The two
// tests share no state.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void mainWindowOpens()
    {
        Form1 window;
        window.show();
        QCOMPARE(window.objectName(), QStringLiteral("Form1"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Vantrel 2.1"));
        QCOMPARE(window.size(), twipsSize(10530, 7050));
    }

    void sampleDatabaseIsMadeOnceAndQueryable()
    {
        const QString path = sampleDatabasePath();
        // The path must lie under the test's own root, so that the run leaves a user's real sample
        // alone.
        QVERIFY(path.startsWith(TestEnvironment::root()));
        QVERIFY(ensureSampleDatabase(path));
        const QDateTime made = QFileInfo(path).lastModified();
        QVERIFY(ensureSampleDatabase(path)); // a second run keeps the user's copy
        // An unchanged modification time shows that the second call did not write the file again.
        QCOMPARE(QFileInfo(path).lastModified(), made);

        DbConnection connection;
        ConfigureConnection(connection, test::sqliteProfile(path), ConnectionPurpose::QueryRun);
        awaitTask(connection.Open());
        // Four scalar subqueries give a single row, with the counts in fields 0 to 3.
        auto rs = awaitTask(connection.Execute(QStringLiteral(
            "SELECT (SELECT count(*) FROM customers), (SELECT count(*) FROM orders), "
            "(SELECT count(*) FROM order_lines), (SELECT count(*) FROM order_totals)")));
        QCOMPARE(rs->Fields().Item(0).Value(), QStringLiteral("500"));
        QCOMPARE(rs->Fields().Item(1).Value(), QStringLiteral("3000"));
        // More lines than the 3000 orders; text that is no number would turn into 0 and fail.
        QVERIFY(rs->Fields().Item(2).Value().toInt() > 3000);
        QCOMPARE(rs->Fields().Item(3).Value(), QStringLiteral("3000"));
    }
};

VANTREL_TEST_MAIN(StartupTest)
#include "tst_startup.moc"
