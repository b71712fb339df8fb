/*
 * Checks the settings store against real SQLite files: how sections and keys are matched, listed
 * and deleted, and what happens when the file is shared, damaged or out of reach. Most tests open
 * a store on a path in a temporary folder that init() makes anew, then often open a second store
 * on the same path to prove that the data is in the file and not just in the object. The startup
 * tests prepare a bad place first, open the store on it, and then read the warning, which can be
 * taken once. The last test uses the process-wide store instead, so it depends on nothing in the
 * process having opened that store earlier.
 */
#include "SettingsStore.h"
#include "SmallDisk.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>

using namespace vantrel;

namespace {

using Pairs = SettingsStore::Pairs;

// A file that cannot be opened reads as empty, the same as a file with no bytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content but creates no folders; the parent must exist. The checks leave only
// this helper when they fail: the test is marked as failed, yet its caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Files beside the store whose names start with "<store>.corrupt-".
QStringList movedAside(const QString &storePath)
{
    // Folders are listed too, since the store also moves a folder out of its place. The result
    // holds bare names, which the caller must join with the folder again.
    const QFileInfo info(storePath);
    return info.dir().entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private:
    // Holds the folder of the current test. Assigning a new one deletes the old folder with its
    // files; the stores are locals of the tests and are closed by then.
    std::unique_ptr<QTemporaryDir> tmp_;
    QString path() const { return tmp_->filePath(QStringLiteral("settings.sqlite")); }

private slots:
    // QTest calls this before each test function and each data row, so no row sees the file of
    // another.
    void init()
    {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
    }

    // Each row names one entry twice, in two letter cases. Sections are paths with backslashes
    // between the levels, and the case may differ at any level as well as in the key.
    void letterCasePairsAreOneEntry_data()
    {
        QTest::addColumn<QString>("writeSection");
        QTest::addColumn<QString>("writeKey");
        QTest::addColumn<QString>("readSection");
        QTest::addColumn<QString>("readKey");

        QTest::newRow("CheckBox1 / checkbox1")
            << "ProfilesData\\Local" << "CheckBox1" << "ProfilesData\\Local" << "checkbox1";
        QTest::newRow("CheckBox4 / checkbox4")
            << "ProfilesData\\Local" << "CheckBox4" << "ProfilesData\\Local" << "checkbox4";
        QTest::newRow("text1 / Text1")
            << "ProfilesData\\Local" << "text1" << "ProfilesData\\Local" << "Text1";
        QTest::newRow("File1Path / file1Path")
            << "FileSettings" << "File1Path" << "FileSettings" << "file1Path";
        QTest::newRow("from / From") << "Mail" << "from" << "Mail" << "From";
        QTest::newRow("section path levels")
            << "ProfilesData\\Local" << "Text4" << "profilesdata\\LOCAL" << "Text4";
        // SQLite's own NOCASE comparison folds only A to Z, so these names match only if the store
        // folds letter case for all of Unicode.
        QTest::newRow("non-ASCII names")
            << QStringLiteral("Äpfel\\Σοφία") << QStringLiteral("ÉTÉ")
            << QStringLiteral("äPFEL\\ΣΟΦΊΑ") << QStringLiteral("été");
    }

    // Written in one letter case, read and rewritten in another: one entry,
    // which keeps the letter case that created it.
    void letterCasePairsAreOneEntry()
    {
        QFETCH(QString, writeSection);
        QFETCH(QString, writeKey);
        QFETCH(QString, readSection);
        QFETCH(QString, readKey);
        SettingsStore store(path());

        store.SaveSetting(kAppName, writeSection, writeKey, QStringLiteral("0"));
        // The default 1 differs from the stored "0", so a lookup that missed the entry would show.
        QCOMPARE(store.GetSetting(kAppName, readSection, readKey, 1), QStringLiteral("0"));

        store.SaveSetting(kAppName, readSection, readKey, QStringLiteral("second"));
        // One pair proves that the second write replaced the value, and its key is spelled as in
        // the first write.
        QCOMPARE(store.GetAllSettings(kAppName, writeSection),
                 std::optional(Pairs{{writeKey, QStringLiteral("second")}}));
    }

    // Delete Profile removes its list entry through "profilesData".
    void deleteKeyInAnotherLetterCase()
    {
        SettingsStore store(path());
        store.SaveSetting(kAppName, "ProfilesData", "Local", "Local");
        store.SaveSetting(kAppName, "ProfilesData", "Remote", "Remote");

        store.DeleteSetting(kAppName, "profilesData", "local");
        QCOMPARE(store.GetAllSettings(kAppName, "ProfilesData"),
                 std::optional(Pairs{{"Remote", "Remote"}}));
        // This removes the last key. A section without keys gives no list at all, not an empty
        // one.
        store.DeleteSetting(kAppName, "PROFILESDATA", "Remote");
        QCOMPARE(store.GetAllSettings(kAppName, "ProfilesData"), std::nullopt);
    }

    void missingKeyGivesDefaultAsText()
    {
        // The default comes back as text, whatever its type: 2 becomes "2", and a bool becomes
        // "True" or "False" with a capital letter.
        SettingsStore store(path());
        // Missing section.
        QCOMPARE(store.GetSetting(kAppName, "Options", "OptionBox", 2), QStringLiteral("2"));
        QCOMPARE(store.GetSetting(kAppName, "Options", "OptionBox", -1), QStringLiteral("-1"));
        QCOMPARE(store.GetSetting(kAppName, "Profiles", "OnlyText", true), QStringLiteral("True"));
        QCOMPARE(store.GetSetting(kAppName, "Profiles", "IncludeHeaders", false),
                 QStringLiteral("False"));
        // A string literal stays text (it must not pick the bool overload).
        QCOMPARE(store.GetSetting(kAppName, "Options", "FontSizeText1", "10"), QStringLiteral("10"));
        // Without a default, a missing key gives an empty text.
        QCOMPARE(store.GetSetting(kAppName, "Profiles", "ProfileName"), QString());
        // Reading creates nothing.
        QVERIFY_THROWS_EXCEPTION(SettingsError, store.DeleteSection(kAppName, "Options"));

        // Existing section, missing key; a stored empty text is not missing.
        store.SaveSetting(kAppName, "Options", "FontSizeText1", "");
        QCOMPARE(store.GetSetting(kAppName, "Options", "FontSizeMSFlexGrid1", 10),
                 QStringLiteral("10"));
        // The key exists with an empty value, so the default "10" must not take its place.
        QCOMPARE(store.GetSetting(kAppName, "Options", "FontSizeText1", "10"), QString());
    }

    void valuesAreKeptWhole()
    {
        SettingsStore store(path());
        // The values cover line breaks, blanks at both ends, characters beyond ASCII and a text of
        // 1 << 20, that is 1048576, characters plus an ending that would be lost by any cut. A
        // backslash parts levels in section names but is plain text in a value.
        const QStringList values{
            QStringLiteral("select *\r\nfrom t\r\n\r\nwhere a = 'x'\r\n"),
            QStringLiteral("  spaces and\ttabs  "),
            QStringLiteral("Grüße, 日本語, emoji 😀"),
            QString(1 << 20, QLatin1Char('q')) + QStringLiteral("\r\nend"),
            QStringLiteral("back\\slash"),
        };
        for (int i = 0; i < values.size(); ++i)
            store.SaveSetting(kAppName, "QuickQuery", QStringLiteral("q%1").arg(i), values[i]);

        // A separate store object reads the values back, so they must have reached the file.
        SettingsStore reopened(path());
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(reopened.GetSetting(kAppName, "QuickQuery", QStringLiteral("q%1").arg(i)),
                     values[i]);
    }

    void getAllKeepsCreationOrder()
    {
        SettingsStore store(path());
        QCOMPARE(store.GetAllSettings(kAppName, "QuickQuery"), std::nullopt);

        // These names are not in alphabetical order, so creation order and sorted order differ at
        // first: zeta, alpha, Mid.
        for (const char *name : {"zeta", "alpha", "Mid"})
            store.SaveSetting(kAppName, "QuickQuery", name, QStringLiteral("%1 text").arg(name));
        // Replacing a value keeps its place; a key deleted and saved again
        // goes to the end.
        store.SaveSetting(kAppName, "QuickQuery", "ALPHA", "new");
        store.DeleteSetting(kAppName, "QuickQuery", "zeta");
        // The deleted entry took its spelling and its place with it. The new one is spelled "Zeta"
        // and comes last, after alpha, which kept its place when "ALPHA" replaced its value.
        store.SaveSetting(kAppName, "QuickQuery", "Zeta", "again");

        QCOMPARE(store.GetAllSettings(kAppName, "QuickQuery"),
                 std::optional(Pairs{{"alpha", "new"}, {"Mid", "Mid text"}, {"Zeta", "again"}}));
    }

    void sectionLevels()
    {
        SettingsStore store(path());
        // Saving into a lower level also creates the levels above it.
        store.SaveSetting(kAppName, "ProfilesData\\Local", "Text1", "select 1");
        store.SaveSetting(kAppName, "ProfilesData\\Local\\Deeper", "Key", "deep");
        store.SaveSetting(kAppName, "ProfilesData2", "Key", "sibling");
        store.SaveSetting(kAppName, "Profiles", "ProfileName", "Local");

        // The parent level exists but has no keys of its own.
        QCOMPARE(store.GetAllSettings(kAppName, "ProfilesData"), std::nullopt);
        store.SaveSetting(kAppName, "ProfilesData", "Local", "Local");
        // The key "Local" and the child section "Local" live side by side, and the list holds only
        // the section's own keys, not those of the levels below.
        QCOMPARE(store.GetAllSettings(kAppName, "ProfilesData"),
                 std::optional(Pairs{{"Local", "Local"}}));
        // An empty last level is the section itself.
        QCOMPARE(store.GetSetting(kAppName, "ProfilesData\\", "Local"), QStringLiteral("Local"));

        // Deleting a child leaves the parent's own keys.
        store.DeleteSection(kAppName, "profilesdata\\local\\deeper");
        // The default "gone" can come back only if the key is no longer there.
        QCOMPARE(store.GetSetting(kAppName, "ProfilesData\\Local\\Deeper", "Key", "gone"),
                 QStringLiteral("gone"));
        QCOMPARE(store.GetSetting(kAppName, "ProfilesData\\Local", "Text1"),
                 QStringLiteral("select 1"));

        // Deleting the parent removes all levels below, and nothing that
        // merely starts with the same letters.
        store.SaveSetting(kAppName, "ProfilesData\\Local\\Deeper", "Key", "deep");
        // The whole subtree goes, so deleting one of its former children afterwards is an error,
        // as for a section that was not there at all.
        store.DeleteSection(kAppName, "ProfilesData");
        QCOMPARE(store.GetAllSettings(kAppName, "ProfilesData\\Local"), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(SettingsError,
                                 store.DeleteSection(kAppName, "ProfilesData\\Local\\Deeper"));
        // "ProfilesData2" is a sibling, not a child: levels are compared as whole names, so a
        // shared beginning is not enough.
        QCOMPARE(store.GetSetting(kAppName, "ProfilesData2", "Key"), QStringLiteral("sibling"));
        QCOMPARE(store.GetSetting(kAppName, "Profiles", "ProfileName"), QStringLiteral("Local"));
    }

    // Deleting a missing section or key throws instead of passing silently, so callers must expect
    // SettingsError. Saving into an empty section name throws too.
    void deletingWhatIsMissingFails()
    {
        SettingsStore store(path());
        store.SaveSetting(kAppName, "QuickQuery", "Kept", "text");

        QVERIFY_THROWS_EXCEPTION(SettingsError, store.DeleteSetting(kAppName, "Nowhere", "Kept"));
        QVERIFY_THROWS_EXCEPTION(SettingsError, store.DeleteSetting(kAppName, "QuickQuery", "Other"));
        QVERIFY_THROWS_EXCEPTION(SettingsError, store.DeleteSection(kAppName, "Nowhere"));
        QVERIFY_THROWS_EXCEPTION(SettingsError, store.SaveSetting(kAppName, "", "Key", "v"));
        // The failed calls above left the stored entry as it was.
        QCOMPARE(store.GetAllSettings(kAppName, "QuickQuery"), std::optional(Pairs{{"Kept", "text"}}));

        // A section whose keys were all deleted still exists, once.
        store.DeleteSetting(kAppName, "QuickQuery", "Kept");
        // The section outlived its last key, so the first delete succeeds; the second finds
        // nothing and throws.
        store.DeleteSection(kAppName, "QuickQuery");
        QVERIFY_THROWS_EXCEPTION(SettingsError, store.DeleteSection(kAppName, "QuickQuery"));
    }

    // Nothing is cached: a second store object (as another process would)
    // sees each write at once.
    void writesAreVisibleToOtherStoreObjects()
    {
        // Both objects are open before the first write, so the second cannot have picked the value
        // up while opening.
        SettingsStore first(path());
        SettingsStore second(path());
        first.SaveSetting(kAppName, "Options", "OptionBox", "1");
        QCOMPARE(second.GetSetting(kAppName, "Options", "OptionBox", 2), QStringLiteral("1"));
        second.DeleteSection(kAppName, "Options");
        // Now the other direction: the delete made by the second object brings back the default
        // for the first.
        QCOMPARE(first.GetSetting(kAppName, "Options", "OptionBox", 2), QStringLiteral("2"));
    }

    // Two store_writer processes save 200 keys each into the same section at the same time. Each
    // reports with a ready file once its store is open and then waits for the go file, so that
    // neither finishes before the other has begun.
    void concurrentWritersLoseNothing()
    {
        // Both processes also create the store file at the same moment.
        constexpr int perWriter = 200;
        QProcess writers[2];
        const QString prefixes[2] = {QStringLiteral("A"), QStringLiteral("B")};
        for (int i = 0; i < 2; ++i) {
            // The writers print their errors to stderr; forwarding it puts the reason for a
            // failure into the test's own output.
            writers[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writers[i].start(QStringLiteral(STORE_WRITER_PATH),
                             {path(), prefixes[i], QString::number(perWriter)});
            QVERIFY2(writers[i].waitForStarted(), qPrintable(writers[i].errorString()));
        }
        // Both have opened the store; let them write at the same moment.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path() + QStringLiteral(".ready-A"))
                                     && QFileInfo::exists(path() + QStringLiteral(".ready-B")),
                                 30000);
        // Both writers poll for this file, so its appearance releases them together.
        writeFile(path() + QStringLiteral(".go"), "go");
        for (QProcess &writer : writers) {
            QVERIFY(writer.waitForFinished(120000));
            QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
            // A writer ends with 1 after a startup warning or a failed write, and with 2 when it
            // got wrong arguments or could not create its ready file.
            QCOMPARE(writer.exitCode(), 0);
        }

        SettingsStore store(path());
        // Two processes creating the file at once must not make it look damaged to anyone.
        QVERIFY(!store.takeStartupWarning());
        const auto all = store.GetAllSettings(kAppName, "race");
        QVERIFY(all);
        // 2 * 200 gives 400 entries: fewer would mean a lost write. The loop below then checks
        // that each key holds the value of its own writer.
        QCOMPARE(all->size(), 2 * perWriter);
        for (const QString &prefix : prefixes)
            for (int i = 0; i < perWriter; ++i)
                QCOMPARE(store.GetSetting(kAppName, "Race", prefix + QString::number(i)),
                         QStringLiteral("%1 value %2\r\n").arg(prefix).arg(i));
    }

    void damagedFileIsMovedAside_data()
    {
        // The number picks the case in the switch of the test.
        QTest::addColumn<int>("damage");
        QTest::newRow("garbage bytes") << 0;
        QTest::newRow("another program's database") << 1;
        QTest::newRow("truncated store") << 2;
    }

    void damagedFileIsMovedAside()
    {
        QFETCH(int, damage);
        switch (damage) {
        case 0: {
            QByteArray garbage;
            // Fixed bytes make the run repeatable. The first is 11, while an SQLite file starts
            // with the letter S, so the header cannot match.
            for (int i = 0; i < 8192; ++i)
                garbage.append(char((i * 37 + 11) & 0xff));
            writeFile(path(), garbage);
            break;
        }
        case 1: {
            // A valid SQLite file whose "sections" table is not the store's.
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
            // SQLite itself opens this file without complaint. Only a look at the table's columns
            // shows that it is not the store's.
            QCOMPARE(sqlite3_exec(db, "CREATE TABLE sections(a, b); INSERT INTO sections VALUES(1, 2);",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
            break;
        }
        case 2: {
            {
                // The inner block closes the store before the file is cut; an open connection
                // could still write to it.
                SettingsStore store(path());
                // 2000 values of 100 characters, 40 in each of 50 sections, make the file many
                // pages long, so that half of it is a real loss.
                for (int i = 0; i < 2000; ++i)
                    store.SaveSetting(kAppName, QStringLiteral("S%1").arg(i % 50),
                                      QString::number(i), QString(100, QLatin1Char('x')));
            }
            QFile file(path());
            // The first half keeps the valid SQLite header, so the damage lies further in than in
            // the garbage case.
            QVERIFY(file.resize(file.size() / 2));
            break;
        }
        }
        // Must be read before the store opens, because opening moves the file away and puts a new
        // one in its place.
        const QByteArray damagedBytes = readAll(path());

        SettingsStore store(path());
        const auto warning = store.takeStartupWarning();
        QVERIFY(warning);
        QCOMPARE(store.takeStartupWarning(), std::nullopt);  // told once
        const QStringList aside = movedAside(path());
        QCOMPARE(aside.size(), 1);
        // The warning has to name the renamed file, or the user could not find the old data.
        QVERIFY2(warning->contains(aside.first()), qPrintable(*warning));
        // The damaged file is only renamed, byte for byte the same, so that something may still be
        // rescued from it.
        QCOMPARE(readAll(tmp_->filePath(aside.first())), damagedBytes);

        // The fresh store works and lasts.
        QCOMPARE(store.filePath(), path());
        store.SaveSetting(kAppName, "Options", "OptionBox", "1");
        SettingsStore reopened(path());
        QCOMPARE(reopened.takeStartupWarning(), std::nullopt);
        QCOMPARE(reopened.GetSetting(kAppName, "Options", "OptionBox", 2), QStringLiteral("1"));
    }

    void folderAtTheStoresPlaceIsMovedAside()
    {
        // The folder is not empty, so it cannot simply be removed as an empty one; it has to be
        // renamed with its content.
        QVERIFY(QDir().mkpath(path() + QStringLiteral("/inside")));
        SettingsStore store(path());
        const auto warning = store.takeStartupWarning();
        QVERIFY(warning);
        QCOMPARE(movedAside(path()).size(), 1);
        QCOMPARE(store.filePath(), path());
        store.SaveSetting(kAppName, "Options", "OptionBox", "1");
        // Kept: the next start finds a store and says nothing.
        SettingsStore reopened(path());
        QCOMPARE(reopened.takeStartupWarning(), std::nullopt);
        QCOMPARE(reopened.GetSetting(kAppName, "Options", "OptionBox", 2), QStringLiteral("1"));
    }

    void storeOnAReadOnlyDiskIsShownAndNotChanged()
    {
        VANTREL_REQUIRE_SMALL_DISK(disk, 1024);
        const QString file = disk.path() + QStringLiteral("/vantrel/settings.sqlite");
        {
            // The inner block closes the store, so the file is complete and unused when the disk
            // turns read-only.
            SettingsStore store(file);
            store.SaveSetting(kAppName, "ProfilesData", "Local", "Local");
        }
        QVERIFY2(disk.makeReadOnly(), qPrintable(disk.failure()));
        SettingsStore store(file);
        const auto warning = store.takeStartupWarning();
        QVERIFY(warning);
        // Unlike damage, this warning concerns only the changes to come: the old settings stay
        // readable.
        QVERIFY2(warning->contains(QStringLiteral("changes made in this session will not be kept")), qPrintable(*warning));
        QVERIFY(store.readOnly());
        QCOMPARE(store.filePath(), file);
        QCOMPARE(store.GetSetting(kAppName, "ProfilesData", "Local"), QStringLiteral("Local"));
        // Saving throws here, while a store that fell back to memory accepts the write.
        QVERIFY_THROWS_EXCEPTION(SettingsError, store.SaveSetting(kAppName, "Options", "OptionBox", "1"));
        // A disk that refuses writes is no sign of a damaged file, so nothing may be renamed.
        QCOMPARE(movedAside(file).size(), 0);
    }

    void filesAreTheOwnersOnly()
    {
        // Neither "private" nor "vantrel" exists yet, so the store has to create both, and the
        // permissions tested are its own choice.
        const QString file = tmp_->filePath(QStringLiteral("private/vantrel/settings.sqlite"));
        SettingsStore store(file);
        store.SaveSetting(kAppName, "Options", "OptionBox", "1");
        // Keeps only the bits for group and others; an empty result means that the owner alone has
        // access.
        const auto othersMay = [](const QString &path) {
            return QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
        };
        QCOMPARE(othersMay(QFileInfo(file).absolutePath()), QFileDevice::Permissions());
        // SQLite keeps these two files beside a database in WAL mode while it is open. The first
        // can hold settings not yet in the main file, so it needs the same protection. The store
        // must still be alive here for them to exist.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QVERIFY2(QFileInfo::exists(file + suffix), qPrintable(suffix));
            QCOMPARE(othersMay(file + suffix), QFileDevice::Permissions());
        }
    }

    void unreachableFolderFallsBackToMemory()
    {
        // The store's folder would have to be a regular file.
        writeFile(tmp_->filePath(QStringLiteral("blocker")), "x");
        // "blocker" is a regular file, so no folder can be made below it.
        const QString blocked = tmp_->filePath(QStringLiteral("blocker/vantrel/settings.sqlite"));

        SettingsStore store(blocked);
        const auto warning = store.takeStartupWarning();
        QVERIFY(warning);
        QVERIFY2(warning->contains(QStringLiteral("will not be kept")), qPrintable(*warning));
        // An empty path is the sign of a store that lives in memory only.
        QCOMPARE(store.filePath(), QString());
        store.SaveSetting(kAppName, "Options", "OptionBox", "1");
        // Settings still work within the session; they are just lost with the store object.
        QCOMPARE(store.GetSetting(kAppName, "Options", "OptionBox", 2), QStringLiteral("1"));
    }

    // The process store lives under XDG_CONFIG_HOME and reports a damaged
    // file once, through the dialog service.
    void processStoreReportsDamageOnce()
    {
        const QString defaultPath = SettingsStore::defaultPath();
        QCOMPARE(defaultPath, qEnvironmentVariable("XDG_CONFIG_HOME")
                                  + QStringLiteral("/vantrel/settings.sqlite"));
        // The file is written before any store has run, so its folder must be made here.
        QVERIFY(QDir().mkpath(QFileInfo(defaultPath).absolutePath()));
        writeFile(defaultPath, QByteArray(4096, '\x7f'));

        // The recorded messages are shared by the whole process, and the count below must start
        // from zero.
        recordingDialogs().clear();
        reportSettingsStartupWarning(processServices());
        // The second call finds the warning already taken and shows nothing, which leaves one
        // message in all.
        reportSettingsStartupWarning(processServices());
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QVERIFY(recordingDialogs().messages.first().contains(QStringLiteral("renamed to")));
        QCOMPARE(settings().filePath(), defaultPath);
        QCOMPARE(movedAside(defaultPath).size(), 1);
    }
};

VANTREL_TEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
