// Long work as jobs of coroutines: a job steps aside at every co_await that
// waits and goes on from the main loop, so two pieces of work never wait
// inside each other.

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
        startJob(this, QStringLiteral("yield"), {}, [&]() -> Task<> {
            steps << QStringLiteral("before");
            co_await yieldOnce();
            deliveredBeforeTheJobWentOn = delivered;
            steps << QStringLiteral("after");
        });
        // The click that started it is already back: the job waits.
        QCOMPARE(steps, QStringList{QStringLiteral("before")});
        QVERIFY(!delivered);
        QVERIFY(settle());
        QVERIFY(deliveredBeforeTheJobWentOn);
        QCOMPARE(steps, QStringList({QStringLiteral("before"), QStringLiteral("after")}));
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
        startJob(this, QStringLiteral("loop"), {}, [&]() -> Task<> {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < loopMs) {
                co_await yieldSliced();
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
        startJob(this, QStringLiteral("long"), {}, [&]() -> Task<> {
            co_await pauseFor(400);
            ended << QStringLiteral("long");
        });
        startJob(this, QStringLiteral("short"), {}, [&]() -> Task<> {
            co_await pauseFor(20);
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
        std::shared_ptr<Job> job = startJob(this, QStringLiteral("woken"), {}, [&]() -> Task<> {
            while (!stop) {
                ++resumes;
                co_await park();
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
                 []() -> Task<> { co_await pauseFor(50); });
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
        startJob(this, QStringLiteral("app error"), {}, []() -> Task<> {
            co_await yieldOnce();
            throw AppError(AppError::FileAccessError, QStringLiteral("Path/File access error"));
        });
        startJob(this, QStringLiteral("memory"), {}, []() -> Task<> {
            throw std::bad_alloc();
            co_return;
        });
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages,
                 QStringList({QStringLiteral("7\r\nOut of memory"), QStringLiteral("75\r\nPath/File access error")}));
    }

    // What an awaited task raises reaches the coroutine that awaits it,
    // after waits on both sides, while the main loop throws and catches its
    // own meanwhile.
    void aFailureOfAnAwaitedTaskReachesItsAwaiter()
    {
        QString caught;
        const auto failing = []() -> Task<int> {
            co_await pauseFor(30);
            throw AppError(1, QStringLiteral("first"));
        };
        startJob(this, QStringLiteral("catch"), {}, [&]() -> Task<> {
            try {
                co_await yieldOnce();
                const int never = co_await failing();
                caught = QString::number(never);
            } catch (const AppError &error) {
                caught = error.description();
            }
        });
        QTimer::singleShot(5, this, [] {
            try {
                throw std::runtime_error("main loop");
            } catch (const std::exception &) {
            }
        });
        QVERIFY(settle());
        QCOMPARE(caught, QStringLiteral("first"));
    }

    // A window destroyed under its work ends the work where it waits: what
    // the work holds is undone by its destructors, innermost first, at once.
    void abandoningEndsTheWaitingWorkWhereItWaits()
    {
        QObject window;
        QStringList undone;
        bool goneOn = false;
        struct Undo {
            QStringList &undone;
            QString what;
            ~Undo() { undone << what; }
        };
        const auto inner = [&]() -> Task<> {
            Undo held{undone, QStringLiteral("inner")};
            co_await pauseFor(60000);
            goneOn = true;
        };
        startJob(&window, QStringLiteral("long"), {}, [&]() -> Task<> {
            Undo held{undone, QStringLiteral("outer")};
            co_await inner();
            goneOn = true;
        });
        QVERIFY(!WorkRegistry::instance().idle(&window));
        QElapsedTimer clock;
        clock.start();
        WorkRegistry::instance().abandonAll(&window);
        QVERIFY(WorkRegistry::instance().idle(&window));
        QCOMPARE(undone, QStringList({QStringLiteral("inner"), QStringLiteral("outer")}));
        QVERIFY(!goneOn);
        QVERIFY(settle());
        QVERIFY(!goneOn);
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
        startJob(&window, QStringLiteral("ask"), {Claim::Dialog}, [&]() -> Task<> {
            asked = true;
            answer = co_await dialogs().question(QStringLiteral("Go on?"));
        });
        startJob(&window, QStringLiteral("other"), {}, [&]() -> Task<> {
            for (int i = 0; i < 5; ++i) {
                co_await pauseFor(5);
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

    // Two jobs whose signals reach one receiver, each slot waiting for the
    // user, the waits ending first in, first out, then the receiver going. Qt keeps
    // the delivery in progress in records on the stack of the emission: a
    // slot that waited inside it would leave the receiver pointing into the
    // frames of work that went on, and its destruction would write through
    // them (AddressSanitizer: stack-use-after-return). A slot's wait is work
    // of its own, so every delivery is over before anything waits.
    void slotsThatWaitEndedOutOfOrderLeaveTheReceiverWhole()
    {
        struct Receiver : QObject {
            using QObject::sender;
        };
        struct Gate {
            bool open = false;
            WorkToken waiting;
            Task<> wait()
            {
                waiting = co_await workToken();
                while (!open)
                    co_await park();
            }
            void release()
            {
                open = true;
                waiting.wake();
            }
        };
        auto *receiver = new Receiver;
        QObject first, second;
        Gate gates[2];
        QStringList steps;
        int index = 0;
        for (QObject *sender : {&first, &second}) {
            connect(sender, &QObject::objectNameChanged, receiver, [&, index] {
                runAsWorkOfItsOwn(this, QStringLiteral("answer"), {}, [&, index]() -> Task<> {
                    co_await gates[index].wait();
                    steps << QStringLiteral("answered %1").arg(index);
                });
                steps << QStringLiteral("delivered %1").arg(index);
            });
            startJob(this, QStringLiteral("emits"), {}, [sender]() -> Task<> {
                co_await yieldOnce();
                sender->setObjectName(QStringLiteral("go"));
                co_await yieldOnce();
            });
            ++index;
        }
        QTRY_COMPARE(steps, QStringList({QStringLiteral("delivered 0"), QStringLiteral("delivered 1")}));
        QCOMPARE(receiver->sender(), nullptr);

        // First in, first out: the reverse of the order Qt undoes its
        // delivery records in.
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
