// What every screen shares: the look, the layout at each size, the keyboard, the menu, the dialogs and the quit guard.
#include "opener.h"
#include "view_helpers.h"

#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace corvanel;
using namespace corvanel::test_support;

// The whole window is driven through each phase's screen; the callback member lets a test look at
// the window at the moment a dialog reports that it has opened.
class WindowFrameTest : public QObject {
    Q_OBJECT

    std::function<void()> menuOpenWhenAboutOpened_;

public slots:
    // A slot so the old-style SIGNAL/SLOT connection can reach it; it runs the callback a test
    // installed, and does nothing when none is set.
    void noteMenu()
    {
        if (menuOpenWhenAboutOpened_)
            menuOpenWhenAboutOpened_();
    }

private slots:
    /// Prominent and secondary, enabled and disabled, and the dimming while pressed.
    void buttonAppearance()
    {
        // In the fresh phase no source is chosen yet, so the set-up button starts disabled.
        auto window = open("fresh");
        PhaseWindow& w = *window;
        // A button's fill is the colour of its background item.
        const auto fill = [&](const char* name) {
            return item(w, name)->property("background").value<QQuickItem*>()->property("color").value<QColor>();
        };
        // The border colour sits on the background item's border group object.
        const auto border = [&](const char* name) {
            auto* background = item(w, name)->property("background").value<QQuickItem*>();
            return background->property("border").value<QObject*>()->property("color").value<QColor>();
        };
        const auto label = [&](const char* name) {
            // The label is the button's child item named "label".
            return item(w, name)->findChild<QQuickItem*>("label")->property("color").value<QColor>();
        };
        // Colours are compared as hex ARGB strings, so alpha counts too and a failure prints
        // readable numbers.
        const auto rgba = [](const QColor& colour) { return QString::number(colour.rgba(), 16); };
        const QColor ink = QColor::fromRgbF(0.83f, 0.91f, 0.98f), muted = QColor::fromRgbF(0.60f, 0.72f, 0.82f);
        const QColor accent = QColor::fromRgbF(0.72f, 0.88f, 1.00f), navy = QColor::fromRgbF(0.03f, 0.09f, 0.17f);
        // A copy of the colour with its alpha replaced.
        const auto faded = [](QColor colour, float opacity) {
            colour.setAlphaF(opacity);
            return colour;
        };
        const QColor faintEdge = faded(QColor::fromRgbF(0.29f, 0.45f, 0.57f), 0.18f);

        // Prominent, disabled: no accent fill, muted text, faint border.
        QCOMPARE(rgba(fill("setUp")), rgba(faintEdge));
        QCOMPARE(rgba(label("setUp")), rgba(muted));
        QCOMPARE(rgba(border("setUp")), rgba(faded(accent, 0.18f)));
        // Secondary, enabled.
        QCOMPARE(rgba(fill("chooseSource")), rgba(faintEdge));
        QCOMPARE(rgba(label("chooseSource")), rgba(ink));
        QCOMPARE(rgba(border("chooseSource")), rgba(faded(accent, 0.55f)));

        // Choosing a source enables the set-up button, which then takes the accent fill, the navy
        // label and the stronger border.
        CLICK(w, "chooseSource");
        QCOMPARE(rgba(fill("setUp")), rgba(accent));
        QCOMPARE(rgba(label("setUp")), rgba(navy));
        QCOMPARE(rgba(border("setUp")), rgba(faded(accent, 0.55f)));

        QQuickItem* button = item(w, "chooseSource");
        // Pressing two points in from the corner shows the whole button takes presses, not only
        // its label.
        const QPoint corner = button->mapToScene(QPointF(2, 2)).toPoint(); // the padding takes presses too
        QTest::mousePress(w.window(), Qt::LeftButton, {}, corner);
        // The button dims to 0.75 while held and returns to full opacity on release.
        QCOMPARE(button->opacity(), 0.75);
        QTest::mouseRelease(w.window(), Qt::LeftButton, {}, corner);
        QCOMPARE(button->opacity(), 1.0);
    }

    /// The backdrop's scan lines cover the whole window, one every 4 points, after a resize too.
    void scanLinesFollowTheSize()
    {
        auto window = open("fresh");
        PhaseWindow& w = *window;
        // The window is resized before the grab, so the lines must follow the new height.
        resize(w, {1000, 1300});
        const QImage image = w.window()->grabWindow();
        QCOMPARE(image.height(), 1300);
        // The footer's middle shows the bare backdrop: lit rows are brighter than the rows between.
        const int x = 500;
        int lit = 0, dark = 0;
        // The sampled rows are counted from the scan-line item's own top, so they stay in step
        // with the lines whatever height the menu bar takes.
        const int top = qRound(item(w, "scanLines")->mapToScene(QPointF(0, 0)).y()); // below the menu bar
        // Start at the line row nearest below 1260 in step with the top: with the top at 30, 30 +
        // 4 * (1230 / 4) = 30 + 4 * 307 = 1258; then every fourth row below 1292, each row and the
        // one above counting as lit and the next two as dark.
        for (int y = top + 4 * ((1260 - top) / 4); y < 1292; y += 4) {
            lit += qRed(image.pixel(x, y)) + qRed(image.pixel(x, y - 1));
            dark += qRed(image.pixel(x, y + 1)) + qRed(image.pixel(x, y + 2));
        }
        QVERIFY2(lit > dark, qPrintable(QStringLiteral("lit %1, dark %2").arg(lit).arg(dark)));
    }

    /// The toolkit's own menus and dialogs take their colours from the window's theme.
    void applicationPaletteComesFromTheTheme()
    {
        auto window = open("fresh");
        PhaseWindow& w = *window;
        // The application palette must match the window's colour, the accent and a fixed base
        // colour.
        const QPalette palette = QApplication::palette();
        QCOMPARE(palette.color(QPalette::Window), w.window()->color());
        QCOMPARE(palette.color(QPalette::Highlight), accentColour);
        QCOMPARE(palette.color(QPalette::Base), QColor::fromRgbF(0.05f, 0.12f, 0.20f));
    }

    /// The main button and the status stay in view without scrolling at the usual size and the
    /// minimum, after a resize between them, and with the advanced options opened and closed.
    void mainButtonAndStatusStayInView_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("button");
        // Each phase paired with the main button its screen shows.
        const std::pair<const char*, const char*> cases[] = {
            {"source-chosen", "setUp"},          {"failed", "setUp"}, {"ready", "play"}, {"repair", "repair"},
            {"repair-game-files", "setUpAgain"},
        };
        for (const auto& [phase, button] : cases)
            QTest::newRow(phase) << QString::fromLatin1(phase) << QString::fromLatin1(button);
    }

    void mainButtonAndStatusStayInView()
    {
        QFETCH(QString, phase);
        QFETCH(QString, button);
        auto window = open(phase, {.size = {940, 760}});
        PhaseWindow& w = *window;
        // The Latin-1 bytes are kept in a named array, so constData stays valid for every check.
        const QByteArray main = button.toLatin1();
        const auto check = [&](const char* when) {
            // The layout is settled before visibility is read; the in-view checks are retried
            // because the scrolling follows over several frames.
            w.settle();
            QVERIFY2(shown(w, main.constData()), when);
            // The status box is followed into view over the frames after a change of size.
            QTRY_VERIFY2(inView(w, main.constData()),
                         qPrintable(QStringLiteral("%1: %2").arg(when, whereIs(w, main.constData()))));
            QTRY_VERIFY2(inView(w, "statusBox"),
                         qPrintable(QStringLiteral("%1: %2").arg(when, whereIs(w, "statusBox"))));
        };
        check("at 940x760");
        resize(w, {860, 690});
        check("after the resize to 860x690");
        // Setting showAdvanced on the window opens the advanced options without a click.
        w.window()->setProperty("showAdvanced", true);
        check("with advanced options open at 860x690");
        resize(w, {940, 760});
        check("with advanced options open at 940x760");
        w.window()->setProperty("showAdvanced", false);
        check("with advanced options closed again");
    }

    /// Tab walks every control in order; the one with the keyboard shows a ring in the accent
    /// colour, drawn around it, and no other ring shows.
    void keyboardFocusIsVisible()
    {
        // Opened with the advanced options shown, so their folder buttons are part of the tab
        // order checked below.
        auto window = open("failed", {.size = {940, 1100}, .advanced = true});
        PhaseWindow& w = *window;
        const QStringList order = {"navGuide",
                                   "navGameFiles",
                                   "navLogs",
                                   "chooseSource",
                                   "advancedToggle",
                                   "chooseAudio",
                                   "downloadsFolderChoose",
                                   "installationFolderChoose",
                                   "setUp",
                                   "errorText"};
        // The object names of the parents of every visible focus ring in the window's content.
        const auto rings = [&] {
            QStringList shown;
            for (QQuickItem* ring : visualItems(w.window()->contentItem()))
                if (ring->objectName() == "focusRing" && ring->isVisible())
                    shown << ring->parentItem()->objectName();
            return shown;
        };
        // Before any Tab, no ring shows.
        QVERIFY2(rings().isEmpty(), qPrintable(rings().join(", ")));

        // Each grab is compared with the one before, so every Tab must change what is drawn.
        QImage before = w.window()->grabWindow();
        for (const QString& name : order) {
            QTest::keyClick(w.window(), Qt::Key_Tab);
            QQuickItem* focused = w.window()->activeFocusItem();
            QVERIFY(focused);
            QCOMPARE(focused->objectName(), name);
            QQuickItem* ring = descendant(focused, "focusRing");
            if (!ring) // a button's ring sits on its background
                ring = descendant(focused->property("background").value<QQuickItem*>(), "focusRing");
            QVERIFY2(ring && ring->isVisible(), qPrintable(name));
            QCOMPARE(rings().size(), 1);
            QCOMPARE(ring->property("border").value<QObject*>()->property("color").value<QColor>(), accentColour);

            QImage after;
            // The redraw may lag the focus change, so the grab is retaken inside the polled
            // condition and the last one is kept.
            QTRY_VERIFY2((after = w.window()->grabWindow()) != before,
                         qPrintable(name + " looks the same with the keyboard"));
            const QRectF outline = sceneRect(ring);
            // A pixel one point inside the ring's left edge at its vertical middle must be the
            // accent colour; comparing names ignores alpha.
            const QPoint onRing(qRound(outline.left() + 1), qRound(outline.center().y()));
            QCOMPARE(after.pixelColor(onRing).name(), accentColour.name());
            before = after;
        }
    }

    /// Return and Enter press the button that has the keyboard; F10 opens the menu.
    void keyboardPressesButtonsAndOpensTheMenu()
    {
        // Presses Tab up to 20 times until the named item has the keyboard, then reports whether
        // it got there.
        const auto focusOn = [](PhaseWindow& w, const QString& name) {
            for (int tabs = 0;
                 tabs < 20 && (!w.window()->activeFocusItem() || w.window()->activeFocusItem()->objectName() != name);
                 ++tabs)
                QTest::keyClick(w.window(), Qt::Key_Tab);
            return w.window()->activeFocusItem() && w.window()->activeFocusItem()->objectName() == name;
        };
        {
            auto window = open("fresh");
            PhaseWindow& w = *window;
            QVERIFY(focusOn(w, "chooseSource"));
            QTest::keyClick(w.window(), Qt::Key_Return);
            QVERIFY(w.model().sourceChosen());
            QVERIFY(focusOn(w, "setUp"));
            // Keypad Enter is sent with the keypad modifier, as a real keypad sends it.
            QTest::keyClick(w.window(), Qt::Key_Enter, Qt::KeypadModifier);
            QVERIFY(w.model().busy());
        }
        // A fresh window in the ready phase checks the menu.
        auto window = open("ready");
        PhaseWindow& w = *window;
        QObject* menu = w.window()->findChild<QObject*>("applicationMenu");
        QVERIFY(!menu->property("visible").toBool());
        QTest::keyClick(w.window(), Qt::Key_F10);
        QTRY_VERIFY(menu->property("visible").toBool());
        QTest::keyClick(w.window(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    /// Return and Enter press every control that Space presses: the sidebar's rows and the
    /// advanced options' disclosure as well as the buttons.
    void returnAndEnterPressWhatSpacePresses()
    {
        // The opener collects the requests to open things, read back through opened and names().
        Opener opener;
        auto window = open("source-chosen");
        PhaseWindow& w = *window;
        QQuickItem* advanced = item(w, "advancedContent");
        // Each case names the control to focus, the key to press and a check that the press took
        // effect.
        const struct {
            const char* control;
            Qt::Key key;
            std::function<bool()> pressed;
        } cases[] = {
            {"navGameFiles", Qt::Key_Return,
             [&] { return opener.names() == QStringList{"https://cartographer.online/install/"}; }},
            {"navLogs", Qt::Key_Enter, [&] { return opener.opened.size() == 2 && opener.names().last() == "Logs"; }},
            {"advancedToggle", Qt::Key_Return, [&] { return advanced->isVisible(); }},
            {"advancedToggle", Qt::Key_Enter, [&] { return !advanced->isVisible(); }},
            {"advancedToggle", Qt::Key_Space, [&] { return advanced->isVisible(); }},
        };
        // The cases run in order on one window, so the logs check expects a second request and the
        // three disclosure presses open, close and reopen it.
        for (const auto& c : cases) {
            const QString name = QString::fromLatin1(c.control);
            const auto focused = [&] {
                return w.window()->activeFocusItem() ? w.window()->activeFocusItem()->objectName() : QString();
            };
            // Tab is pressed up to 30 times until the control has the keyboard.
            for (int tabs = 0; tabs < 30 && focused() != name; ++tabs)
                QTest::keyClick(w.window(), Qt::Key_Tab);
            QCOMPARE(focused(), name);
            // Enter carries the keypad modifier; Return and Space carry none.
            QTest::keyClick(w.window(), c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            QTRY_VERIFY2(c.pressed(), c.control);
        }
    }

    /// Each dialog opens on its default button with the focus ring in view, however the last
    /// one was left: after Copy and Escape, Return closes the next one rather than copying.
    void dialogsOpenOnTheirDefaultButton()
    {
        // With noOpener set, asking to open the logs shows their path in the "unopened" dialog.
        auto window = open("repair-game-files", {.size = {940, 1100}, .noOpener = true});
        PhaseWindow& w = *window;
        // True only when the named item has the keyboard and its own focus ring is visible.
        const auto focusedWithRing = [&](const char* name) {
            QQuickItem* focused = w.window()->activeFocusItem();
            QQuickItem* ring = focused ? descendant(focused, "focusRing") : nullptr;
            return focused && focused->objectName() == name && ring && ring->isVisible();
        };
        const Dialog shownPath = dialog(w, "unopened");
        CLICK(w, "navLogs");
        QTRY_VERIFY(shownPath.visible());
        QTRY_VERIFY(focusedWithRing("dialogOk"));
        for (int tabs = 0; tabs < 5 && !focusedWithRing("dialogCopy"); ++tabs)
            QTest::keyClick(w.window(), Qt::Key_Tab);
        QVERIFY(focusedWithRing("dialogCopy"));
        // Return presses Copy, whose label turns to "Copied"; Escape then closes the dialog with
        // Copy still holding the keyboard.
        QTest::keyClick(w.window(), Qt::Key_Return);
        QTRY_COMPARE(descendant(shownPath.content(), "dialogCopy")->property("text").toString(),
                     QStringLiteral("Copied"));
        QTest::keyClick(w.window(), Qt::Key_Escape);
        QTRY_VERIFY(!shownPath.visible());

        CLICK(w, "navLogs");
        QTRY_VERIFY(shownPath.visible());
        // Reopened, the dialog must give OK the keyboard again, so Return now closes it instead of
        // copying.
        QTRY_VERIFY(focusedWithRing("dialogOk"));
        QTest::keyClick(w.window(), Qt::Key_Return);
        QTRY_VERIFY(!shownPath.visible());

        // A question opens on the answer that keeps things as they are.
        const Dialog question = dialog(w, "setUpAgainQuestion");
        CLICK(w, "setUpAgain");
        QTRY_VERIFY(question.visible());
        // Return on the reject answer keeps the repair screen showing.
        QTRY_VERIFY(focusedWithRing("dialogReject"));
        QTest::keyClick(w.window(), Qt::Key_Return);
        QTRY_VERIFY(!question.visible());
        QVERIFY(shown(w, "repairScreen"));

        const Dialog log = dialog(w, "logView");
        // The log view is opened through the model; its close button is its default.
        w.model().showSetupLog();
        QTRY_VERIFY(log.visible());
        QTRY_VERIFY(focusedWithRing("logClose"));
        QTest::keyClick(w.window(), Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY(!log.visible());
    }

    /// About opens from the menu once the menu has closed, drawn in the launcher's look.
    void aboutOpensAfterTheMenuCloses()
    {
        auto window = open("ready");
        PhaseWindow& w = *window;
        QObject* menu = w.window()->findChild<QObject*>("applicationMenu");
        QVERIFY(menu);
        const Dialog about = dialog(w, "about");
        bool menuShownWithAbout = true;
        // noteMenu, reached through opened, records whether the menu was still visible then; the
        // flag starts true, so a missed signal fails the test.
        connect(about.popup, SIGNAL(opened()), this, SLOT(noteMenu()));
        menuOpenWhenAboutOpened_ = [&] { menuShownWithAbout = menu->property("visible").toBool(); };

        // The menu is opened by invoking its method by name.
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("visible").toBool());
        QQuickItem* entry = nullptr;
        // The About entry is found among the visual items by type and text; the last match wins.
        for (QQuickItem* candidate : visualItems(w.window()->contentItem()))
            if (candidate->inherits("QQuickMenuItem") && candidate->property("text").toString() == "About Corvanel")
                entry = candidate;
        QVERIFY(entry);
        QTest::mouseClick(w.window(), Qt::LeftButton, {},
                          entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
        QTRY_VERIFY(about.visible());
        QVERIFY(!menu->property("visible").toBool());
        QVERIFY(!menuShownWithAbout);

        QCOMPARE(about.text("dialogEyebrow"), QStringLiteral("ABOUT CORVANEL"));
        QCOMPARE(about.text("dialogHeading"), QStringLiteral("Corvanel"));
        QCOMPARE(about.text("dialogHeadingNote"), QStringLiteral("0.2.1"));
        QCOMPARE(about.paragraphs(),
                 (QStringList{"Sets up and starts Halo 2 for Windows Vista in a private Wine environment.",
                              "An unofficial community launcher, not affiliated with Microsoft, Xbox or Bungie.",
                              "Corvanel is free software under the GNU General Public License, version 3 or any later "
                              "version, and comes with no warranty."}));
        // The About dialog shows one button, with the card behind all its content.
        QCOMPARE(about.buttons().size(), 1);
        QVERIFY(about.cardHoldsContent());
        // No widget top level means no stock message box was used.
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        pressOk(w, about);
        QTRY_VERIFY(!about.visible());
    }

    /// The system requirements wrap inside the sidebar at the usual size and the minimum,
    /// never running across its divider.
    void requirementsStayInTheSidebar()
    {
        // Each size gets its own fresh window.
        for (const QSize size : {QSize(940, 760), QSize(860, 690)}) {
            auto window = open("fresh", {.size = size});
            PhaseWindow& w = *window;
            QQuickItem* requirements = item(w, "requirements");
            // A content width no larger than the item's width shows the text wrapped rather than
            // running past it.
            QVERIFY(requirements->property("contentWidth").toReal() <= requirements->width());
            QVERIFY(sceneRect(requirements).right() <= sceneRect(item(w, "sidebar")).right());
            QVERIFY(requirements->property("text").toString().contains("32-bit side"));
        }
    }

    void quitGuard_data()
    {
        // Each row holds the phase, the expected heading and paragraph joined by " / ", and the
        // button labels in order.
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("setting up")
            << "setting-up"
            << "Setup is still running / Let setup finish, or press Cancel, before quitting the launcher."
            << QStringList{"OK"};
        QTest::newRow("playing") << "playing"
                                 << "Halo 2 is still running / Save and quit Halo 2 before quitting the launcher."
                                 << QStringList{"Keep playing", "Stop the game"};
        QTest::newRow("repairing")
            << "repairing"
            << "Repair is still running / Let the repair finish, or press Cancel, before quitting the launcher."
            << QStringList{"OK"};
    }

    /// A window close, the menu, the shortcut and an application quit request are refused alike.
    void quitGuard()
    {
        QFETCH(QString, phase);
        QFETCH(QString, alert);
        QFETCH(QStringList, buttons);
        // The repair is started on the repair screen, so the model must then report busy.
        auto window = open(phase == "repairing" ? QStringLiteral("repair") : phase);
        PhaseWindow& w = *window;
        QQuickWindow* quickWindow = w.window();
        if (phase == "repairing") {
            w.model().repair();
            QVERIFY(w.model().busy());
        }

        const Dialog box = dialog(w, "alert");
        // The expected text splits into the heading and the single paragraph.
        const QStringList texts = alert.split(" / ");
        // The close is refused: the window stays visible and the alert text is recorded in
        // w.alerts.
        quickWindow->close();
        QVERIFY(quickWindow->isVisible());
        QCOMPARE(w.alerts, QStringList{alert});
        // The alert is drawn over the window in its own look, with OK, or the game's two answers.
        QTRY_VERIFY(box.visible());
        w.settle();
        QCOMPARE(box.text("dialogHeading"), texts[0]);
        QCOMPARE(box.paragraphs(), QStringList{texts[1]});
        QStringList shownButtons;
        for (QQuickItem* shownButton : box.buttons())
            shownButtons << shownButton->property("text").toString();
        QCOMPARE(shownButtons, buttons);
        // The last button is the prominent one.
        QVERIFY(box.buttons().last()->property("prominent").toBool());
        // The button is wider than its label, which sits in its middle.
        QQuickItem* label = box.buttons().last()->findChild<QQuickItem*>("label");
        const QRectF button = sceneRect(box.buttons().last());
        // The button must be more than 20 points wider than its label, with the label's centre
        // within one point of the button's.
        QVERIFY2(button.width() > label->width() + 20,
                 qPrintable(describe(sceneRect(label)) + " in " + describe(button)));
        QVERIFY2(qAbs(sceneRect(label).center().x() - button.center().x()) <= 1,
                 qPrintable(describe(sceneRect(label)) + " in " + describe(button)));
        QVERIFY(box.cardHoldsContent());
        QVERIFY(QApplication::topLevelWidgets().isEmpty()); // no stock message box
        // The first button leaves setup, the repair or the game running.
        QQuickItem* keep = box.buttons().first(); // OK, or "Keep playing"
        QTest::mouseClick(quickWindow, Qt::LeftButton, {},
                          keep->mapToScene(QPointF(keep->width() / 2, keep->height() / 2)).toPoint());
        QTRY_VERIFY(!box.visible());
        QCOMPARE(w.model().busy() || w.model().playing(), true);

        // Each refused quit records one more alert, so the count goes 1, 2, 3 across the close,
        // this request and the shortcut.
        QMetaObject::invokeMethod(quickWindow, "quitRequested");
        QCOMPARE(w.alerts.size(), 2);
        QTRY_VERIFY(box.visible());
        QTest::keyClick(quickWindow, Qt::Key_Return); // OK, or "Keep playing", has the keyboard
        QTRY_VERIFY(!box.visible());

        // The shortcut reaches only an active window, so activation is awaited before Ctrl+Q.
        quickWindow->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(quickWindow));
        QTest::keyClick(quickWindow, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(w.alerts.size(), 3);
        QTRY_VERIFY(box.visible());
        QTest::keyClick(quickWindow, Qt::Key_Escape);
        QTRY_VERIFY(!box.visible());
        // Escape closed the alert only: it did not also ask whether to stop setup.
        QVERIFY(!dialog(w, "stopQuestion").visible());

        // A Quit event sent straight to the application is left unaccepted, and the window stays.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        QVERIFY(!quit.isAccepted());
        QVERIFY(quickWindow->isVisible());
        QCOMPARE(w.alerts.last(), alert);

        // Once setup or the game has ended, quitting is allowed at once.
        w.releaseSetup();
        w.endGame();
        QTRY_VERIFY_WITH_TIMEOUT(!w.model().busy() && !w.model().playing(), 10'000);
        // The count is kept to prove the close below records no further alert.
        const auto alerts = w.alerts.size();
        QVERIFY(w.delegate().shouldTerminate());
        // Closing the idle window ends the event loop.
        QTimer::singleShot(0, quickWindow, [quickWindow] { quickWindow->close(); });
        // If the loop has not ended after ten seconds it exits with 2, failing the comparison
        // instead of hanging.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        giveUp.start(10'000);
        // A return of 0 shows the window's close ended the loop on its own.
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!quickWindow->isVisible());
        QCOMPARE(w.alerts.size(), alerts);
    }
};

CORVANEL_VIEW_TEST_MAIN(WindowFrameTest)
#include "window_frame_test.moc"
