#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QTimer>

#include "Services.h"

#include <functional>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel {

// The application name every settings call passes first.
inline const QString kAppName = QStringLiteral("Vantrel");

// Raised by a failing store operation: deleting a key or section that does
// not exist, or the database refusing a read or write.
class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The per-user store of text values, addressed by application, section and
// key. One SQLite file holds it (see defaultPath()).
//
// - Section paths use backslashes between levels: "ProfilesData\Foo" lies one
//   level below "ProfilesData". Saving into a section creates its parent
//   levels; a parent's own keys are separate from its children's. Empty
//   levels are ignored, so "ProfilesData\" is "ProfilesData" itself.
// - Section and key names compare without regard to letter case (Unicode
//   simple case folding) and keep the letter case that created them.
// - Nothing is cached: every read asks the file, every write is its own
//   committed transaction, so several processes can share one store.
//
// An object may be used from several threads; each call is serialised.
class SettingsStore {
public:
    using Pairs = QList<QPair<QString, QString>>;

    // Opens (or creates) the store at the given file. A file that is not a
    // usable store is renamed aside and a fresh store takes its place; when
    // no file can be used at all the store lives in memory for this run.
    // Either way takeStartupWarning() then holds a message for the user.
    explicit SettingsStore(const QString &filePath = defaultPath());
    ~SettingsStore();

    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // <per-user configuration folder>/vantrel/settings.sqlite; follows
    // XDG_CONFIG_HOME.
    static QString defaultPath();

    // Returns the stored text, or the default turned into text when the key
    // or its section is missing: an int default as decimal text, a bool
    // default as "True" or "False".
    QString GetSetting(const QString &app, const QString &section, const QString &key,
                       const QString &defaultValue = QString());
    QString GetSetting(const QString &app, const QString &section, const QString &key,
                       const char *defaultValue);
    QString GetSetting(const QString &app, const QString &section, const QString &key,
                       int defaultValue);
    QString GetSetting(const QString &app, const QString &section, const QString &key,
                       bool defaultValue);

    // Stores the value, creating the section and its parent levels when
    // missing and replacing an existing value. An empty section path throws.
    void SaveSetting(const QString &app, const QString &section, const QString &key,
                     const QString &value);

    // The section's own (key, value) pairs in the order the keys were
    // created; nothing when the section is missing or holds no keys.
    std::optional<Pairs> GetAllSettings(const QString &app, const QString &section);

    // Throws SettingsError when the section or the key is missing.
    void DeleteSetting(const QString &app, const QString &section, const QString &key);

    // Removes the section, its keys and all its sub-sections. Throws
    // SettingsError when the section is missing.
    void DeleteSection(const QString &app, const QString &section);

    // The file in use; empty when the store fell back to memory.
    QString filePath() const { return filePath_; }
    // True when the file could only be opened for reading: every write fails.
    bool readOnly() const { return readOnly_; }

    // The message about a store that could not be used at start, once.
    std::optional<QString> takeStartupWarning();

private:
    struct Statements;

    void open(const QString &filePath);
    int tryOpen(const QString &filePath, QString *error);
    int tryOpenReadOnly(const QString &filePath, QString *error);
    void openInMemory();
    int queryInt(const char *sql);
    void closeDb();
    std::optional<qint64> findSection(const QString &folded);
    [[noreturn]] void fail(const char *what);

    mutable std::mutex mutex_;
    sqlite3 *db_ = nullptr;
    std::unique_ptr<Statements> st_;
    QString filePath_;
    std::optional<QString> startupWarning_;
    bool readOnly_ = false;
};

// The store of this process at its default place, opened on first use.
SettingsStore &settings();

// Makes settings() answer with another store (nullptr: the default one
// again); returns the store chosen before. Tests use it to put the store
// on a disk of their own.
SettingsStore *useSettingsStore(SettingsStore *store);

// Shows the store's start-up warning, if any, through the dialog service.
void reportSettingsStartupWarning(const Services &services);

// Runs a settings write of a window handler. When the store refuses it (a
// full disk, another program holding the store) the user is told once that
// the setting could not be kept, and the program goes on. Returns whether the
// write was kept.
bool keepSetting(const Services &services, const std::function<void()> &write);
bool keepSetting(const Services &services, const QString &section, const QString &key, const QString &value);

// Runs a settings read; when the store refuses it, the fallback is used.
QString readSetting(SettingsStore &store, const QString &section, const QString &key, const QString &fallback);

// Runs a settings step that may fail without harm: one of several steps that
// fill a window, or a value kept only for the user's convenience. When the
// store refuses it the step is left out without a word. Returns whether it
// ran to its end.
bool trySetting(const std::function<void()> &step);
bool trySetting(SettingsStore &store, const QString &section, const QString &key, const QString &value);

// Settings written again at every change, such as the query box at each key.
// A write the store refuses is told once, as keepSetting tells it, and the
// latest value of each key is written again every so often until the store
// takes it: what the user typed is kept whole as soon as there is room. The
// next refusal after that is told again.
class RetriedSettings {
public:
    explicit RetriedSettings(const Services &services);
    void keep(const QString &section, const QString &key, const QString &value);

private:
    struct Write {
        QString section;
        QString key;
        QString value;
    };
    void writePending();

    Services services_;
    QList<Write> pending_; // the latest refused value of each key
    QTimer retry_;
    bool told_ = false;
};

}  // namespace vantrel
