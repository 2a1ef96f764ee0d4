// The progress screen: the steps and clocks of a running setup or repair, stopping it, and how it ends.
#include "support/user_sentences.h"
#include "view_helpers.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace corvanel;
using namespace corvanel::test_support;

class ProgressScreenTest : public QObject {
    Q_OBJECT

private slots:
    void failedSetup()
    {
        auto window = open("failed");
        PhaseWindow& w = *window;
        QVERIFY(shown(w, "installScreen"));
        QCOMPARE(text(w, "statusText"), QStringLiteral("Setup needs attention. Your source files are unchanged."));
        QCOMPARE(glyph(w, "statusIcon"), warningGlyph);
        QVERIFY(shown(w, "errorText"));
        QCOMPARE(text(w, "errorText"), PhaseWindow::failure);
        QCOMPARE(item(w, "errorText")->property("color").value<QColor>(), QColor::fromRgbF(1.0f, 0.77f, 0.6f));
        QVERIFY(item(w, "errorText")->property("readOnly").toBool());
        QVERIFY(item(w, "errorText")->property("selectByMouse").toBool());
        QCOMPARE(text(w, "sourceDetail"), QStringLiteral("h2pc_installer_2.1"));
        QVERIFY(item(w, "setUp")->isEnabled());
    }

    /// The progress screen lists the stages: waiting, running with its own clock, done; the
    /// step count follows the running stage, and the environment stage says what Wine does.
    void stepsFollowTheSetup()
    {
        auto window = open("setting-up-environment", {.size = {940, 1100}, .manualClock = true});
        PhaseWindow& w = *window;
        const QStringList titles{"Importing your Halo 2 files",
                                 "Getting the audio decoder",
                                 "Checking the Wine on this computer",
                                 "Installing the game's graphics libraries",
                                 "Creating your private Windows environment",
                                 "Finishing"};
        const auto states = [&w] {
            QStringList found;
            for (const QVariant& step : w.model().steps())
                found << step.toMap().value("state").toString();
            return found;
        };
        QCOMPARE(states(), (QStringList{"done", "done", "done", "done", "running", "waiting"}));
        QCOMPARE(text(w, "stepCount"), QStringLiteral("Step 5 of 6"));
        for (int index = 0; index < titles.size(); ++index) {
            QQuickItem* row = stepRow(w, index);
            QVERIFY(row->isVisible());
            QCOMPARE(descendant(row, "stepTitle")->property("text").toString(), titles[index]);
            QCOMPARE(descendant(row, "stepDetail")->isVisible(), index == 4);
        }
        QCOMPARE(descendant(stepRow(w, 4), "stepDetail")->property("text").toString(),
                 QStringLiteral("Wine is applying the game's settings."));
        QCOMPARE(descendant(stepRow(w, 5), "stepState")->property("text").toString(), QString());
        // The running stage's clock is its own.
        w.advanceClock(std::chrono::seconds(43));
        QTRY_COMPARE(descendant(stepRow(w, 4), "stepState")->property("text").toString(), QStringLiteral("43s"));

        w.releaseSetup();
        QTRY_VERIFY_WITH_TIMEOUT(!w.model().busy(), 10'000);
        QCOMPARE(states(), QStringList(6, "done"));
        QCOMPARE(w.model().stepText(), QStringLiteral("Step 6 of 6"));
    }

    /// From the press of set-up, before the setup has reported anything, the progress screen
    /// shows the first step, not the sentence of the screen before it.
    void firstStepShowsAtOnce()
    {
        auto window = open("source-chosen", {.size = {940, 1100}, .quietStart = true});
        PhaseWindow& w = *window;
        QCOMPARE(text(w, "statusText"), QStringLiteral("Ready to set up with the audio package you chose."));
        CLICK(w, "setUp");
        QTRY_VERIFY(shown(w, "progressScreen"));
        QCOMPARE(text(w, "progressLine"), QStringLiteral("Importing your Halo 2 files"));
        QCOMPARE(text(w, "stepCount"), QStringLiteral("Step 1 of 6"));
        w.releaseSetup();
        QTRY_VERIFY_WITH_TIMEOUT(!w.model().busy(), 10'000);
    }

    /// The status line tells what the running step tells: its detail while it has one, and in
    /// the last step its title, not a line left from the step before.
    void statusLineAgreesWithTheRunningStep_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("running");
        QTest::addColumn<QString>("line");
        QTest::newRow("Windows environment") << "setting-up-environment" << 4
                                             << "Wine is applying the game's settings.";
        QTest::newRow("last step") << "setting-up-finishing" << 5 << "Finishing";
    }

    void statusLineAgreesWithTheRunningStep()
    {
        QFETCH(QString, phase);
        QFETCH(int, running);
        QFETCH(QString, line);
        auto window = open(phase, {.size = {940, 1100}});
        PhaseWindow& w = *window;
        QCOMPARE(w.model().steps().at(running).toMap().value("state").toString(), QStringLiteral("running"));
        QCOMPARE(text(w, "progressLine"), line);
        QQuickItem* detail = descendant(stepRow(w, running), "stepDetail");
        const QString title = descendant(stepRow(w, running), "stepTitle")->property("text").toString();
        QCOMPARE(detail->isVisible() ? detail->property("text").toString() : title, line);
        QCOMPARE(text(w, "stepCount"), QStringLiteral("Step %1 of 6").arg(running + 1));
    }

    /// A repair lists the stages it skips and counts only those it runs; a new run starts
    /// with every stage waiting again.
    void repairSkipsWhatItDoesNotNeed()
    {
        auto window = open("repair");
        PhaseWindow& w = *window;
        QSignalSpy status(&w.model(), &LauncherModel::statusChanged);
        CLICK(w, "repair");
        QVERIFY(w.model().busy());
        QTRY_COMPARE_WITH_TIMEOUT(text(w, "progressLine"),
                                  QStringLiteral("Unpacking the compatibility runtime · 180 MB · 12s elapsed"), 10'000);
        QStringList found;
        for (const QVariant& step : w.model().steps())
            found << step.toMap().value("state").toString();
        QCOMPARE(found, (QStringList{"skipped", "done", "running", "skipped", "waiting", "waiting"}));
        QCOMPARE(text(w, "stepCount"), QStringLiteral("Step 2 of 4"));
        QCOMPARE(descendant(stepRow(w, 0), "stepState")->property("text").toString(), QStringLiteral("Not needed"));
        w.releaseSetup();
        QTRY_VERIFY_WITH_TIMEOUT(!w.model().busy(), 10'000);
        QCOMPARE(w.model().stepText(), QStringLiteral("Step 4 of 4"));
    }

    /// A setup that continues one stopped earlier shows the stages it keeps as already done,
    /// and counts only those it runs.
    void aContinuedSetupShowsWhatIsAlreadyDone()
    {
        auto window = open("setting-up-continued", {.size = {940, 1100}});
        PhaseWindow& w = *window;
        QStringList found;
        for (const QVariant& step : w.model().steps())
            found << step.toMap().value("state").toString();
        QCOMPARE(found, (QStringList{"alreadyDone", "alreadyDone", "alreadyDone", "alreadyDone", "running", "waiting"}));
        for (int row = 0; row < 4; ++row)
            QCOMPARE(descendant(stepRow(w, row), "stepState")->property("text").toString(), QStringLiteral("Already done"));
        QCOMPARE(text(w, "stepCount"), QStringLiteral("Step 1 of 2"));
        w.releaseSetup();
        QTRY_VERIFY_WITH_TIMEOUT(!w.model().busy(), 10'000);
        QCOMPARE(w.model().stepText(), QStringLiteral("Step 2 of 2"));
    }

    /// While setup runs, Cancel and the latest progress line stay in view at both sizes, however
    /// far down the step list reaches.
    void cancelAndProgressStayInViewWhileSettingUp()
    {
        auto window = open("setting-up-environment", {.size = {940, 760}});
        PhaseWindow& w = *window;
        for (const QSize size : {QSize(940, 760), QSize(860, 690)}) {
            resize(w, size);
            for (const char* name : {"cancelSetup", "progressLine"})
                QTRY_VERIFY2(
                    inView(w, name),
                    qPrintable(QStringLiteral("%1x%2: %3").arg(size.width()).arg(size.height()).arg(whereIs(w, name))));
        }
    }

    /// When setup ends or an error appears, the whole status box scrolls into view and the
    /// error is not clipped: at the usual size and the minimum, advanced options open or not.
    void statusComesIntoViewWhenSetupEnds_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<bool>("fails");
        for (const QSize size : {QSize(940, 760), QSize(860, 690)})
            for (const bool advanced : {false, true})
                for (const bool fails : {true, false})
                    QTest::addRow("%dx%d, advanced %s, %s", size.width(), size.height(), advanced ? "open" : "closed",
                                  fails ? "failure" : "success")
                        << size << advanced << fails;
    }

    void statusComesIntoViewWhenSetupEnds()
    {
        QFETCH(QSize, size);
        QFETCH(bool, advanced);
        QFETCH(bool, fails);
        auto window = open("setting-up", {.size = size, .advanced = advanced});
        PhaseWindow& w = *window;
        QCOMPARE(w.window()->size(), size);
        QCOMPARE(w.window()->minimumSize(), QSize(860, 690));
        if (fails)
            w.failSetup();
        else
            w.releaseSetup();
        QTRY_VERIFY_WITH_TIMEOUT(!w.model().busy(), 10'000);
        w.settle();

        QTRY_VERIFY2(inView(w, "statusBox"), qPrintable(whereIs(w, "statusBox")));
        if (fails) {
            QQuickItem* error = item(w, "errorText");
            QTRY_VERIFY2(inView(w, "errorText"), qPrintable(whereIs(w, "errorText")));
            QVERIFY(inside(sceneRect(error), sceneRect(item(w, "statusBox"))));
            // Every line of it fits its own height: nothing is cut off at the bottom.
            QVERIFY2(error->property("contentHeight").toReal() <= error->height() + 0.5,
                     qPrintable(QStringLiteral("text %1 high in %2")
                                    .arg(error->property("contentHeight").toReal())
                                    .arg(error->height())));
            QVERIFY(error->property("lineCount").toInt() >= 2);
        }
    }

    /// The clock counts from the press of set-up on a monotonic clock: a progress screen drawn
    /// later shows the time since the press, not since it was drawn.
    void setupClockCountsFromThePress()
    {
        auto window = open("source-chosen", {.size = {940, 1100}, .manualClock = true});
        PhaseWindow& w = *window;
        w.window()->hide();
        w.model().install(); // what the button does
        w.advanceClock(std::chrono::seconds(42));
        QTRY_COMPARE(w.model().elapsedSeconds(), 42); // the clock was read while the window was hidden
        w.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window()));
        QVERIFY(shown(w, "progressScreen"));
        QCOMPARE(text(w, "elapsed"), QStringLiteral("42s"));
        w.advanceClock(std::chrono::seconds(23));
        QTRY_COMPARE(text(w, "elapsed"), QStringLiteral("1m 5s"));
    }

    /// Cancel and Escape ask once; "Keep going" changes nothing, "Stop setup" stops the work and
    /// the window returns to the screen before setup with the sentence that says so.
    void cancelAsksOnceThenStops()
    {
        auto window = open("setting-up");
        PhaseWindow& w = *window;
        const Dialog question = dialog(w, "stopQuestion");
        QVERIFY(shown(w, "cancelSetup"));

        CLICK(w, "cancelSetup");
        QTRY_VERIFY(question.visible());
        QCOMPARE(question.text("dialogHeading"), QStringLiteral("Stop setup?"));
        QCOMPARE(question.paragraphs(),
                 QStringList{"Nothing you chose is lost; the next setup continues from where it stopped."});
        QCOMPARE(question.buttons().size(), 2);
        QCOMPARE(descendant(question.content(), "dialogOk")->property("text").toString(), QStringLiteral("Stop setup"));
        QCOMPARE(descendant(question.content(), "dialogReject")->property("text").toString(),
                 QStringLiteral("Keep going"));
        QVERIFY(question.cardHoldsContent());
        QTest::keyClick(w.window(), Qt::Key_Return); // "Keep going" has the keyboard
        QTRY_VERIFY(!question.visible());
        QVERIFY(w.model().busy());
        QVERIFY(!w.model().stopping());

        QTest::keyClick(w.window(), Qt::Key_Escape);
        QTRY_VERIFY(question.visible());
        pressOk(w, question);
        QTRY_VERIFY(!question.visible());
        QVERIFY(w.model().stopping());
        QVERIFY(!item(w, "cancelSetup")->isEnabled());
        QCOMPARE(text(w, "progressLine"), QStringLiteral("Stopping. The running step is being ended and tidied up."));

        w.failSetup(); // the stand-in setup ends the way a stopped one does
        QTRY_VERIFY_WITH_TIMEOUT(!w.model().busy(), 10'000);
        QVERIFY(shown(w, "installScreen"));
        QCOMPARE(text(w, "statusText"), QString::fromStdString(test_support::setupStopped));
        QVERIFY(!shown(w, "errorText"));
    }
};

CORVANEL_VIEW_TEST_MAIN(ProgressScreenTest)
#include "progress_screen_test.moc"
