// The setup log and the guide in the window's own views, and what the desktop is asked to open.
#include "opener.h"
#include "view_helpers.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

using namespace corvanel;
using namespace corvanel::test_support;
namespace fs = std::filesystem;

class LogAndGuideTest : public QObject {
    Q_OBJECT

private slots:
    void linksOpenInTheDesktop()
    {
        // The Opener is made outside the inner block, so it outlives the window. When the block
        // ends, the window is destroyed, and the names it recorded are compared after that.
        Opener opener;
        {
            auto window = open("ready");
            // The guide shows in the window; its page opens in the browser from there.
            CLICK(*window, "navGuide");
            const Dialog guide = dialog(*window, "guideView");
            // QTRY_VERIFY polls until its timeout, so a dialog that appears a little after the
            // click still passes.
            QTRY_VERIFY(guide.visible());
            window->settle();
            CLICK(*window, "guideInBrowser");
            // Escape closes the guide, and the test waits until it is hidden before making the
            // three remaining clicks.
            QTest::keyClick(window->window(), Qt::Key_Escape);
            QTRY_VERIFY(!guide.visible());
            CLICK(*window, "navGameFiles");
            CLICK(*window, "navLogs");
            CLICK(*window, "showSaves");
        }
        // The names come in click order. guideInBrowser gives the guide's file name, navGameFiles
        // the address, navLogs the Logs folder and showSaves the users folder.
        QCOMPARE(opener.names(),
                 (QStringList{"Setup Guide.html", "https://cartographer.online/install/", "Logs", "users"}));
    }

    /// Where nothing opens files, folders or pages, each open action shows the path in a
    /// selectable line, and Copy puts it on the clipboard.
    void unopenedPathsAreShownForCopying()
    {
        // noOpener makes every open action below fall back to the dialog that shows the path,
        // which is what each Case expects.
        auto window = open("ready", {.size = {940, 1100}, .noOpener = true});
        PhaseWindow& w = *window;
        const Dialog shownPath = dialog(w, "unopened");
        const QString folderAdvice = QStringLiteral("Nothing on this computer opens folders for Corvanel. Copy the "
                                                    "path below and open it in your file manager.");
        // Logs and the saves folder sit under the root or the prefix, while the guide file sits in
        // the root's parent directory.
        const QString root = w.model().root();
        struct Case {
            const char* button;
            QString heading;
            QString advice;
            QString path;
        };
        // Each case gives a button, then the heading, the single advice paragraph and the path its
        // dialog must show. The two folder buttons share folderAdvice, while the two page buttons
        // differ in wording (address versus path).
        const Case cases[] = {
            {"navLogs", "Open this folder yourself", folderAdvice, root + "/Logs"},
            {"showSaves", "Open this folder yourself", folderAdvice, prefixOf(w.model()) + "/drive_c/users"},
            {"navGameFiles", "Open this page yourself",
             "Nothing on this computer opens web pages for Corvanel. Copy the address below and open it in your web "
             "browser.",
             "https://cartographer.online/install/"},
            {"guideInBrowser", "Open this page yourself",
             "Nothing on this computer opens pages for Corvanel. Copy the path below and open it in your web browser.",
             QFileInfo(root).dir().path() + "/Setup Guide.html"},
        };
        QClipboard* clipboard = QGuiApplication::clipboard();
        const Dialog guide = dialog(w, "guideView");
        for (const Case& expected : cases) {
            // Clearing the clipboard each round means the later QTRY_COMPARE can only pass on this
            // round's Copy, not on text left from an earlier case.
            clipboard->clear();
            // guideInBrowser lives inside the guide view, so this case first opens the guide and
            // lets it settle before clicking.
            if (QString::fromLatin1(expected.button) == "guideInBrowser") {
                CLICK(w, "navGuide");
                QTRY_VERIFY(guide.visible());
                w.settle();
            }
            CLICK(w, expected.button);
            QTRY_VERIFY(shownPath.visible());
            QCOMPARE(shownPath.text("dialogHeading"), expected.heading);
            // Comparing against a one-element list also fails if any extra paragraph is shown.
            QCOMPARE(shownPath.paragraphs(), QStringList{expected.advice});
            QQuickItem* line = descendant(shownPath.content(), "dialogLineText");
            QVERIFY(line->isVisible());
            QVERIFY(line->property("selectByMouse").toBool());
            QVERIFY(line->property("readOnly").toBool());
            QVERIFY(line->height() >= line->property("contentHeight").toReal()); // no line of the path cut off
            // Only the last two sections of the path must match. For a root of /a/b, the Logs case
            // compares "b/Logs", so the leading part of the shown path is not pinned down.
            QVERIFY(line->property("text").toString().endsWith(expected.path.section('/', -2)));
            QVERIFY(shownPath.cardHoldsContent());
            QQuickItem* copy = descendant(shownPath.content(), "dialogCopy");
            QCOMPARE(copy->property("text").toString(), QStringLiteral("Copy"));
            // The click lands on the centre of the Copy button, mapped into scene coordinates
            // because mouseClick takes window positions.
            QTest::mouseClick(w.window(), Qt::LeftButton, {},
                              copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint());
            // The clipboard must receive the whole shown line, and the button then relabels itself
            // "Copied".
            QTRY_COMPARE(clipboard->text(), line->property("text").toString());
            QCOMPARE(copy->property("text").toString(), QStringLiteral("Copied"));
            // Waiting for the dialog to hide ensures the next case's visibility check sees a fresh
            // opening rather than this one.
            pressOk(w, shownPath);
            QTRY_VERIFY(!shownPath.visible());
        }
    }

    /// The setup log opens inside the window in every case: its last 2,000 lines, newest at
    /// the bottom and scrolled there, selectable, read-only.
    void setupLogOpensInTheWindow()
    {
        Opener opener; // the desktop is never asked
        auto window = open("setting-up");
        PhaseWindow& w = *window;
        const fs::path log = fs::path(w.model().root().toStdString()) / "Logs" / "setup.log";
        {
            // The stream lives in its own scope, so it is closed and flushed before the view reads
            // the file. With 2,500 lines appended and 2,000 kept, the first line shown is 2500 −
            // 2000 + 1 = 501, and anything the log held before is cut.
            std::ofstream longer(log, std::ios::app);
            for (int line = 1; line <= 2500; ++line)
                longer << "[2026-12-11T09:00:00Z] line " << line << '\n';
        }
        const Dialog view = dialog(w, "logView");
        CLICK(w, "showSetupLog");
        QTRY_VERIFY(view.visible());
        // Showing the log must not go through the desktop at all.
        QVERIFY(opener.opened.isEmpty());
        QQuickItem* area = descendant(view.content(), "logText");
        // SkipEmptyParts drops the empty piece after the trailing newline, so the count covers
        // real lines only.
        const QStringList lines = area->property("text").toString().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2000);
        QCOMPARE(lines.first(), QStringLiteral("[2026-12-11T09:00:00Z] line 501"));
        QCOMPARE(lines.last(), QStringLiteral("[2026-12-11T09:00:00Z] line 2500"));
        QVERIFY(area->property("readOnly").toBool());
        QVERIFY(area->property("selectByMouse").toBool());
        // The note stays hidden whenever there is log text to show.
        QVERIFY(!descendant(view.content(), "logNote")->isVisible());
        QQuickItem* scroller = descendant(view.content(), "logScroller");
        // A contentY above zero shows the view has left the top. The next check requires the
        // bottom edge to be within one unit of the content's end, which means it is scrolled all
        // the way down.
        QTRY_VERIFY(scroller->property("contentY").toReal() > 0);
        QTRY_VERIFY(scroller->property("contentY").toReal() + scroller->height()
                    >= scroller->property("contentHeight").toReal() - 1);
        QTest::keyClick(w.window(), Qt::Key_Escape);
        QTRY_VERIFY(!view.visible());
    }

    /// The setup guide shows inside the window, with nothing asked of the desktop: the guide
    /// built for this computer, which says what to install, what is downloaded and where
    /// things live, and mentions nothing of the other system's.
    void setupGuideShowsInTheWindow()
    {
        Opener opener;
        auto window = open("fresh");
        PhaseWindow& w = *window;
        // The guide is looked up beside the root folder. The copy comes from the resources folder
        // next to the built binary and overwrites any earlier copy, so the view shows the shipped
        // guide's real text.
        const fs::path guidePath = fs::path(w.model().root().toStdString()).parent_path() / "Setup Guide.html";
        fs::copy_file(QFileInfo(CORVANEL_BINARY).dir().filePath("resources/Setup Guide.html").toStdString(), guidePath,
                      fs::copy_options::overwrite_existing);
        const Dialog guide = dialog(w, "guideView");
        CLICK(w, "navGuide");
        QTRY_VERIFY(guide.visible());
        w.settle();
        QVERIFY(opener.opened.isEmpty());
        // Focus must start on guideClose. The Return press further down then closes the guide.
        QTRY_COMPARE(w.window()->activeFocusItem()->objectName(), QStringLiteral("guideClose"));
        QVERIFY(!descendant(guide.content(), "guideNote")->isVisible());
        QQuickItem* page = descendant(guide.content(), "guideText");
        QVERIFY(page->isVisible());
        const QString shown = page->property("text").toString();
        // The present phrases belong to this computer's guide and the absent ones to the other
        // system's. QVERIFY2 reports the offending phrase when a check fails.
        for (const char* expected :
             {"sudo dpkg --add-architecture i386", "sudo apt install wine wine64 wine32:i386",
              "Checking the Wine on this computer", "about 14 MB", "12 GB of available disk space",
              "~/.local/share/Corvanel", "~/.config/Corvanel/Corvanel.conf", "Show setup log", "Copy"})
            QVERIFY2(shown.contains(QString::fromUtf8(expected)), expected);
        for (const char* absent : {"Rosetta", "355 MB", "compatibility runtime", "Mac"})
            QVERIFY2(!shown.contains(QString::fromUtf8(absent)), absent);
        QTest::keyClick(w.window(), Qt::Key_Return);
        QTRY_VERIFY(!guide.visible());

        // A guide that is not there says so in the view.
        fs::remove(guidePath);
        CLICK(w, "navGuide");
        QTRY_VERIFY(guide.visible());
        QCOMPARE(
            descendant(guide.content(), "guideNote")->property("text").toString(),
            QStringLiteral("The setup guide was not installed with Corvanel. Reinstall Corvanel to have it back."));
        // When the note is shown, the scroller that holds the guide text is hidden.
        QVERIFY(!descendant(guide.content(), "guideScroller")->isVisible());
    }

    /// A failure that points to the setup log offers it right there.
    void failureOffersTheSetupLog()
    {
        auto window = open("failed");
        PhaseWindow& w = *window;
        QCOMPARE(text(w, "failureSetupLog"), QStringLiteral("Show setup log"));
        CLICK(w, "failureSetupLog");
        const Dialog view = dialog(w, "logView");
        QTRY_VERIFY(view.visible());
        const QString shownLog = descendant(view.content(), "logText")->property("text").toString();
        QVERIFY(shownLog.contains("Importing your Halo 2 files"));
        // trimmed drops the trailing newline. The last line must then end with "] " followed by
        // the failure text, that is, right after its bracketed prefix. The whole log is printed if
        // the check fails.
        QVERIFY2(shownLog.trimmed().endsWith("] " + PhaseWindow::failure), qPrintable(shownLog));
    }

    /// A failure that never reached the setup log (a refused installation folder) offers no log,
    /// which would not explain it.
    void failureOutsideTheLogOffersNoLog()
    {
        auto window = open("failed");
        PhaseWindow& w = *window;
        // The log button is visible at first, so its later disappearance shows the refusal
        // replaced the failure.
        QVERIFY(item(w, "failureSetupLog")->isVisible());
        // The folder panel answers with this folder, which holds a file Corvanel did not create.
        const fs::path home = fs::path(w.model().root().toStdString()).parent_path();
        test_support::writeText(home / "Downloads" / "h2pc_installer_2.1" / "notes.txt", QStringLiteral("mine"));
        // The model is called directly. The refusal it reports through error() must both show in
        // errorText and hide the log button.
        w.model().chooseInstallationFolder();
        QTRY_VERIFY(w.model().error().contains("already holds files that Corvanel did not create"));
        QTRY_VERIFY(item(w, "errorText")->isVisible());
        QTRY_VERIFY(!item(w, "failureSetupLog")->isVisible());
    }

    /// A pipe or a link planted in place of the log never blocks the view; it says why there
    /// is nothing to show, and so does a log that is not there yet.
    void plantedLogIsNotRead_data()
    {
        // Each row runs separately, with a fresh window in the ready phase.
        QTest::addColumn<QString>("planted");
        QTest::addRow("pipe") << "pipe";
        QTest::addRow("link") << "link";
        QTest::addRow("missing") << "missing";
        QTest::addRow("linked folder") << "linked folder";
    }

    void plantedLogIsNotRead()
    {
        QFETCH(QString, planted);
        auto window = open("ready");
        PhaseWindow& w = *window;
        const fs::path log = fs::path(w.model().root().toStdString()) / "Logs" / "setup.log";
        // The existing log is removed first; the missing row plants nothing after that.
        fs::remove(log);
        if (planted == "pipe")
            QCOMPARE(::mkfifo(log.c_str(), 0600), 0);
        if (planted == "link") {
            std::ofstream(log.parent_path() / "elsewhere.txt") << "not the log\n";
            // The relative target resolves inside Logs, so the link leads to a readable plain
            // file. Even so, its text must not be shown.
            fs::create_symlink("elsewhere.txt", log);
        }
        if (planted == "linked folder") {
            // Here the Logs folder itself is moved aside and replaced by a link to it. setup.log
            // inside is a plain file, and only its folder is a link.
            const fs::path aside = log.parent_path().parent_path() / "elsewhere";
            fs::rename(log.parent_path(), aside);
            std::ofstream(aside / "setup.log") << "not the log\n";
            fs::create_symlink(aside, log.parent_path());
        }
        const Dialog view = dialog(w, "logView");
        // The model's call is used instead of a button, so every row reaches the same code path
        // whatever screen is showing.
        w.model().showSetupLog(); // the failure screen's and the progress screen's button
        QTRY_VERIFY(view.visible());
        // The text area is empty in every row; only the note differs.
        QCOMPARE(descendant(view.content(), "logText")->property("text").toString(), QString());
        const QString note = descendant(view.content(), "logNote")->property("text").toString();
        // The missing row gets the "nothing yet" note, and the linked folder row names the folder
        // path. The pipe and link rows name the log's own path.
        if (planted == "missing")
            QCOMPARE(
                note,
                QStringLiteral("Nothing has been logged yet. The setup log starts with the next setup or repair."));
        else if (planted == "linked folder")
            QCOMPARE(note,
                     "The setup log cannot be shown because its folder "
                         + QString::fromStdString(log.parent_path().string())
                         + " is a link, not a folder of its own. Remove the link; the next setup or repair "
                           "starts a new log.");
        else
            QCOMPARE(note,
                     "The setup log cannot be shown because something other than a plain file stands at "
                         + QString::fromStdString(log.string())
                         + ". Remove it; the next setup or repair starts a new log.");
    }

    /// The error text can be selected and copied with the keyboard and with the mouse.
    void errorTextCanBeCopied()
    {
        auto window = open("failed");
        PhaseWindow& w = *window;
        QQuickItem* error = item(w, "errorText");
        QClipboard* clipboard = QGuiApplication::clipboard();

        clipboard->clear();
        // Each Tab must leave some item focused, and the loop ends once errorText holds focus.
        while (w.window()->activeFocusItem() != error) {
            QTest::keyClick(w.window(), Qt::Key_Tab);
            QVERIFY(w.window()->activeFocusItem());
        }
        QTest::keyClick(w.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.window(), Qt::Key_C, Qt::ControlModifier);
        // Ctrl+A then Ctrl+C must yield exactly PhaseWindow::failure, so the error text holds that
        // text and nothing around it.
        QCOMPARE(clipboard->text(), PhaseWindow::failure);

        clipboard->clear();
        // Deselecting clears the keyboard selection, so the mouse drag alone must produce the
        // selection checked next.
        QMetaObject::invokeMethod(error, "deselect");
        w.settle();
        QRectF first, end;
        // These are the cursor rectangles at position 0 and at the end of the text. The drag
        // starts at x = 1 on the first line's centre and ends two units past the last character.
        QMetaObject::invokeMethod(error, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0));
        QMetaObject::invokeMethod(error, "positionToRectangle", Q_RETURN_ARG(QRectF, end),
                                  Q_ARG(int, PhaseWindow::failure.size()));
        const QPoint from = error->mapToScene(QPointF(1, first.center().y())).toPoint();
        const QPoint to = error->mapToScene(QPointF(end.right() + 2, end.center().y())).toPoint();
        QTest::mousePress(w.window(), Qt::LeftButton, {}, from);
        // The pointer moves in eight equal steps, so step 4 sits halfway between from and to, and
        // the drag is seen as continuous movement.
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(w.window(), from + (to - from) * step / 8);
        QTest::mouseRelease(w.window(), Qt::LeftButton, {}, to);
        // The drag must select the whole failure text, and Ctrl+C then copies that mouse
        // selection.
        QCOMPARE(error->property("selectedText").toString(), PhaseWindow::failure);
        QTest::keyClick(w.window(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), PhaseWindow::failure);
    }
};

CORVANEL_VIEW_TEST_MAIN(LogAndGuideTest)
#include "log_and_guide_test.moc"
