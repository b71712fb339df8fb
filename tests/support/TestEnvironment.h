#pragma once

#include "DbRelease.h"
#include "RecordingDialogs.h"

#include "GuardedApplication.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <initializer_list>

namespace vantrel {

// Everything a test program needs before its QApplication exists: a fresh
// temporary home with its own configuration, data and cache folders (so the
// settings store and the statement log start empty and nothing touches the
// user's files), the offscreen platform unless one was chosen, and the
// recording dialog service. The folders are removed when it ends.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();

    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    // The temporary folder that holds home, config, data and cache.
    static QString root();

private:
    QTemporaryDir dir_;
    RecordingDialogs dialogs_;
};

// Deletes whole sections of the test's settings store, so a window starts
// from what the store no longer holds; a section that is not there is fine.
inline void deleteSettingSections(std::initializer_list<const char *> sections)
{
    for (const char *section : sections) {
        try {
            settings().DeleteSection(kAppName, QLatin1String(section));
        } catch (const SettingsError &) {
        }
    }
}

}  // namespace vantrel

// main() of a test program: environment, QApplication, then the test class.
// At the end it waits for connections closing in the background, and, as
// the program does, ends without them when one stays blocked in a driver
// whose server went away (the FreeTDS driver can stay blocked in a fetch
// that was given up on).
#define VANTREL_TEST_MAIN(TestClass)                                                   \
    int main(int argc, char *argv[])                                                   \
    {                                                                                  \
        vantrel::TestEnvironment vantrelTestEnvironment;                               \
        vantrel::GuardedApplication app(argc, argv);                                   \
        QApplication::setApplicationName(QStringLiteral("Vantrel"));                   \
        TestClass tc;                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                     \
        const int status = QTest::qExec(&tc, argc, argv);                              \
        if (!vantrel::waitForReleases(30000))                                          \
            std::_Exit(status);                                                        \
        return status;                                                                 \
    }
