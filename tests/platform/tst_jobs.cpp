// Long work as jobs: a job steps aside at every wait and goes on from the
// main loop, so two pieces of work never wait inside each other.

#include "AppError.h"
#include "EventLoop.h"
#include "QtDialogs.h"
#include "RecordingDialogs.h"
#include "Settle.h"
#include "TestEnvironment.h"
#include "WorkRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <new>

using namespace vantrel;
using namespace vantrel::test;

class JobsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { recordingDialogs().clear(); }

    void aYieldLetsThePendingEventsRunAndGoesOn()
    {
        bool delivered = false;
        bool deliveredBeforeTheJobWentOn = false;
        QStringList steps;
        QMetaObject::invokeMethod(this, [&] { delivered = true; }, Qt::QueuedConnection);
        startJob(this, QStringLiteral("yield"), {}, [&] {
            steps << QStringLiteral("before");
            yieldOnce();
            deliveredBeforeTheJobWentOn = delivered;
            steps << QStringLiteral("after");
        });
        // The click that started it is already back: the job waits.
        QCOMPARE(steps, QStringList{QStringLiteral("before")});
        QVERIFY(!delivered);
        QVERIFY(settle());
        QVERIFY(deliveredBeforeTheJobWentOn);
        QCOMPARE(steps, QStringList({QStringLiteral("before"), QStringLiteral("after")}));

        // Outside a job there is nothing to step aside for.
        delivered = false;
        QMetaObject::invokeMethod(this, [&] { delivered = true; }, Qt::QueuedConnection);
        yieldOnce();
        QVERIFY(!delivered);
        QTRY_VERIFY(delivered);
    }

    // A tight loop that yields on every step gets an event-loop pass about
    // every 10 ms: some passes, but nowhere near one per call.
    void slicedYieldsPassAboutEveryTenMilliseconds()
    {
        int passes = 0;
        QTimer everyPass;
        everyPass.setInterval(0);
        connect(&everyPass, &QTimer::timeout, [&] { ++passes; });
        everyPass.start();
        constexpr qint64 loopMs = 200;
        qint64 calls = 0;
        startJob(this, QStringLiteral("loop"), {}, [&] {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < loopMs) {
                yieldSliced();
                ++calls;
            }
        });
        QVERIFY(settle());
        QVERIFY2(passes >= 2, qPrintable(QString::number(passes)));
        QVERIFY2(passes <= loopMs / 10 + 3,
                 qPrintable(QStringLiteral("%1 passes in %2 calls").arg(passes).arg(calls)));
    }

    // The fault of waiting inside another wait: a short job started while a
    // long one waits ended only after the long one. Jobs end in their own time.
    void twoJobsWaitingAtOnceEachGoOnInTheirOwnTime()
    {
        QStringList ended;
        startJob(this, QStringLiteral("long"), {}, [&] {
            pauseFor(400);
            ended << QStringLiteral("long");
        });
        startJob(this, QStringLiteral("short"), {}, [&] {
            pauseFor(20);
            ended << QStringLiteral("short");
        });
        QCOMPARE(WorkRegistry::instance().count(), 2);
        QVERIFY(settle());
        QCOMPARE(ended, QStringList({QStringLiteral("short"), QStringLiteral("long")}));
    }

    void wakesBeforeAPassResumeTheJobOnce()
    {
        // Several wakes of one job before the loop's next pass (its call
        // ended, a poll, a yield) resume it once: a second resume would run
        // more of its work without the loop getting its turn.
        int resumes = 0;
        bool stop = false;
        std::shared_ptr<Job> job = startJob(this, QStringLiteral("woken"), {}, [&] {
            while (!stop) {
                ++resumes;
                Job::current()->suspend();
            }
        });
        QCOMPARE(resumes, 1);
        job->wake();
        job->wake();
        job->wake();
        QTRY_COMPARE(resumes, 2);
        int passes = 0;
        QTimer pass;
        connect(&pass, &QTimer::timeout, [&] { ++passes; });
        pass.start(0);
        QTRY_VERIFY(passes >= 5);
        QCOMPARE(resumes, 2);
        stop = true;
        job->wake();
        QVERIFY(settle());
    }

    void claimsAreHeldPerWindowAndFilesEverywhere()
    {
        QObject first;
        QObject second;
        startJob(&first, QStringLiteral("Run"), {Claim::Run, Claim::file(QStringLiteral("/tmp/a.txt"))},
                 [] { pauseFor(50); });
        WorkRegistry &work = WorkRegistry::instance();
        QVERIFY(work.holder(&first, {Claim::Run}));
        QVERIFY(!work.holder(&second, {Claim::Run}));
        QVERIFY(work.holder(&second, {Claim::file(QStringLiteral("/tmp/a.txt"))}));
        QVERIFY(!work.holder(&first, {Claim::Import}));
        QVERIFY(!work.idle(&first));
        QVERIFY(work.idle(&second));
        QVERIFY(settle());
        QVERIFY(!work.holder(&first, {Claim::Run}));
    }

    // Whatever escapes a job is shown like any other failure; the program
    // goes on.
    void aFailureThatEscapesAJobIsShown()
    {
        startJob(this, QStringLiteral("app error"), {}, [] {
            yieldOnce();
            throw AppError(AppError::FileAccessError, QStringLiteral("Path/File access error"));
        });
        startJob(this, QStringLiteral("memory"), {}, [] { throw std::bad_alloc(); });
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages,
                 QStringList({QStringLiteral("7\r\nOut of memory"), QStringLiteral("75\r\nPath/File access error")}));
    }

    // A job that waits inside a catch block still has its exception when it
    // goes on, while the main stack throws and catches its own meanwhile.
    void anExceptionBeingHandledSurvivesAWait()
    {
        QString rethrown;
        startJob(this, QStringLiteral("catch"), {}, [&] {
            try {
                try {
                    throw AppError(1, QStringLiteral("first"));
                } catch (const AppError &) {
                    pauseFor(30);
                    throw;
                }
            } catch (const AppError &error) {
                rethrown = error.description();
            }
        });
        QTimer::singleShot(5, this, [] {
            try {
                throw std::runtime_error("main stack");
            } catch (const std::exception &) {
            }
        });
        QVERIFY(settle());
        QCOMPARE(rethrown, QStringLiteral("first"));
    }

    void finishingNowRunsTheRestCancelled()
    {
        QObject window;
        bool cancelledSeen = false;
        bool ended = false;
        startJob(&window, QStringLiteral("long"), {}, [&] {
            pauseFor(60000);
            cancelledSeen = Job::current()->cancelRequested();
            yieldOnce();
            ended = true;
        });
        QElapsedTimer clock;
        clock.start();
        WorkRegistry::instance().finishAllNow(&window);
        QVERIFY(ended);
        QVERIFY(cancelledSeen);
        QVERIFY(WorkRegistry::instance().idle(&window));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    // A message box shown by work is window-modal and awaited: the job waits
    // for the answer while the event loop, and other work, go on.
    void aQuestionIsAwaitedWithoutBlockingOtherWork()
    {
        QtDialogs real;
        setDialogs(&real);
        QWidget window;
        window.show();
        window.activateWindow();
        bool answer = false;
        bool asked = false;
        int ticks = 0;
        startJob(&window, QStringLiteral("ask"), {Claim::Dialog}, [&] {
            asked = true;
            answer = dialogs().question(QStringLiteral("Go on?"));
        });
        startJob(&window, QStringLiteral("other"), {}, [&] {
            for (int i = 0; i < 5; ++i) {
                pauseFor(5);
                ++ticks;
            }
        });
        QVERIFY(asked);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = window.findChild<QMessageBox *>()) != nullptr || (box = qobject_cast<QMessageBox *>(
                                                                                  QApplication::activeModalWidget())));
        QTRY_COMPARE(ticks, 5); // the other job went on while the question waited
        QVERIFY(!WorkRegistry::instance().idle());
        box->button(QMessageBox::Yes)->click();
        QVERIFY(settle());
        QVERIFY(answer);
        setDialogs(&recordingDialogs());
    }

    // Two jobs whose signals reach one receiver, each slot waiting, the
    // waits ending first in, first out, then the receiver going: each wait
    // is work of its own, so every delivery is over before anything waits
    // and the receiver is left with none in progress.
    void slotsThatWaitLetTheDeliveryReturnFirst()
    {
        struct Receiver : QObject {
            using QObject::sender;
        };
        struct Gate {
            bool open = false;
            Job *waiting = nullptr;
            void wait()
            {
                waiting = Job::current();
                while (!open)
                    waiting->suspend();
            }
            void release()
            {
                open = true;
                waiting->wake();
            }
        };
        auto *receiver = new Receiver;
        QObject first, second;
        Gate gates[2];
        QStringList steps;
        int index = 0;
        for (QObject *sender : {&first, &second}) {
            connect(sender, &QObject::objectNameChanged, receiver, [&, index] {
                runAsWorkOfItsOwn(this, QStringLiteral("answer"), {}, [&, index] {
                    gates[index].wait();
                    steps << QStringLiteral("answered %1").arg(index);
                });
                steps << QStringLiteral("delivered %1").arg(index);
            });
            startJob(this, QStringLiteral("emits"), {}, [sender] {
                sender->setObjectName(QStringLiteral("go"));
                yieldOnce();
            });
            ++index;
        }
        QCOMPARE(steps, QStringList({QStringLiteral("delivered 0"), QStringLiteral("delivered 1")}));
        QCOMPARE(receiver->sender(), nullptr);

        gates[0].release();
        QTRY_VERIFY(steps.contains(QStringLiteral("answered 0")));
        gates[1].release();
        QVERIFY(settle());
        QCOMPARE(steps.mid(2), QStringList({QStringLiteral("answered 0"), QStringLiteral("answered 1")}));
        QCOMPARE(receiver->sender(), nullptr);
        delete receiver;
    }
};

VANTREL_TEST_MAIN(JobsTest)
#include "tst_jobs.moc"
