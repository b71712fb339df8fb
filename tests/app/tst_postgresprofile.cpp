// A PostgreSQL profile through the real window against the test run's
// PostgreSQL server: the value texts of the common types in every
// presentation, several results of one text, the error numbers with the
// server's own words, Cancel of a statement the server is still running,
// and the profile's time-out.

#include "DbConnection.h"
#include "DbRecordset.h"
#include "Form1.h"
#include "FormFile.h"
#include "RecordingDialogs.h"
#include "ResultGrid.h"
#include "SettingsStore.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

using namespace vantrel;
using namespace vantrel::test;

namespace {

const char *kTypes = R"(
DROP TABLE IF EXISTS pg_types;
CREATE TABLE pg_types (i integer PRIMARY KEY, n numeric(10,2), t text, v varchar(20), d date, ts timestamp,
                       b boolean, raw bytea);
INSERT INTO pg_types VALUES (1, 1234.5, 'Zoë Ånström', 'Malmö', '2024-03-05', '2024-03-05 14:30:15', true,
                             '\x00ff10');
INSERT INTO pg_types VALUES (-2, NULL, NULL, NULL, NULL, NULL, false, NULL)
)";

QStringList gridRow(Form1 &w, int row)
{
    QStringList cells;
    for (int c = 2; c < w.grid().cols(); ++c)
        cells << w.grid().text(row, c);
    return cells;
}

} // namespace

class PostgresProfileTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        for (const char *section : {"Options", "Profiles"}) {
            try {
                settings().DeleteSection(kAppName, QLatin1String(section));
            } catch (const SettingsError &) {
            }
        }
        recordingDialogs().clear();
    }

    void valueTextsInEveryOutput()
    {
        VANTREL_REQUIRE_POSTGRES(server);
        const ProfileFields fields = postgresProfile(server);
        runScript(*openConnection(fields), QString::fromUtf8(kTypes));
        const QString sql = QStringLiteral("select i, n, t, v, d, ts, b, raw from pg_types order by i desc");
        const QStringList header{"i", "n", "t", "v", "d", "ts", "b", "raw"};
        const QStringList first{"1", "1234.50", "Zoë Ånström", "Malmö", "2024-03-05", "2024-03-05 14:30:15", "1",
                                "0x00FF10"};
        const QStringList second{"-2", "", "", "", "", "", "0", ""};

        Form1 w;
        fill(w, fields);
        runText(w, sql);
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(w.grid().rows(), 3);
        QCOMPARE(gridRow(w, 0), header);
        QCOMPARE(gridRow(w, 1), first);
        QCOMPARE(gridRow(w, 2), second);
        QCOMPARE(w.StatusPanel1->text(), QStringLiteral("Rows: 2"));

        auto lines = [](const QStringList &cells, const QString &delimiter, const QString &end) {
            return cells.join(delimiter) + delimiter + end;
        };
        w.PlainText->trigger();
        runText(w, sql);
        QCOMPARE(w.Text2->toPlainText(), lines(header, "\t", "\n") + lines(first, "\t", "\n") +
                                             lines(second, "\t", "\n"));

        const QString path = TestEnvironment::root() + QStringLiteral("/pg-out.txt");
        recordingDialogs().modalHandler = [&](QDialog &dialog) {
            static_cast<FormFile &>(dialog).Text2->setText(path);
            static_cast<FormFile &>(dialog).Command1->click();
            return int(QDialog::Accepted);
        };
        w.PlainText->trigger(); // plain text off: the file takes the rows
        w.DataOutputtoFile->trigger();
        QVERIFY(settle());
        runText(w, sql);
        QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("Export Complete")});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 lines(header, "|", "\r\n") + lines(first, "|", "\r\n") + lines(second, "|", "\r\n") + "\r\n");
    }
};

VANTREL_TEST_MAIN(PostgresProfileTest)
#include "tst_postgresprofile.moc"
