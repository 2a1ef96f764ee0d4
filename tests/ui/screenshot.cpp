// Renders the window in one phase into a PNG file, for people to look at what a user sees.
// Usage: corvanel-screenshot --phase NAME --out FILE [--width W --height H] [--advanced]
//          [--tabs N] [--menu] [--about] [--quit]
//   --tabs N   press Tab N times first (keyboard focus)
//   --menu     open the window's menu
//   --about    choose About from the menu
//   --quit     ask to quit through the quit guard (closing the window)
//   --set-up-again  press Set up again, which asks first
//   --cancel   press Escape, which asks whether to stop setup
//   --log      show the setup log in the window's log view
//   --guide    show the setup guide built beside the program in the window's guide view
//   --no-opener  with nothing on the computer to open folders, open the logs folder

#include "phases.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

/// The menu entry titled `title` of the open menu.
QQuickItem* menuEntry(QQuickItem* root, const QString& title)
{
    for (QQuickItem* child : root->childItems()) {
        if (child->inherits("QQuickMenuItem") && child->property("text").toString() == title)
            return child;
        if (QQuickItem* found = menuEntry(child, title))
            return found;
    }
    return nullptr;
}

/// The popup of `window` named `name`, or none.
QObject* popup(QQuickWindow* window, const char* name)
{
    return window->findChild<QObject*>(QString::fromLatin1(name));
}

/// True when every popup of `window` that is shown has finished opening.
bool popupsOpened(QQuickWindow* window)
{
    for (QObject* object : window->findChildren<QObject*>())
        if (object->inherits("QQuickPopup") && object->property("visible").toBool()
            && !object->property("opened").toBool())
            return false;
    return true;
}

/// Waits, with a generous deadline, until `ready` holds; says on the error stream when it did not.
void waitUntil(const std::function<bool()>& ready, const char* what)
{
    if (!QTest::qWaitFor(ready, 10'000))
        std::fprintf(stderr, "Rendering without waiting any longer for %s\n", what);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    corvanel::prepareApplication();

    QCommandLineParser parser;
    parser.addOption({"phase", "One of: " + corvanel::test_support::PhaseWindow::phases.join(", "), "NAME"});
    parser.addOption({"out", "The PNG file to write.", "FILE"});
    parser.addOption({"width", "Window width.", "W", "940"});
    parser.addOption({"height", "Window height.", "H", "760"});
    parser.addOption({"advanced", "Open the advanced options first."});
    parser.addOption({"tabs", "Press Tab this many times.", "N", "0"});
    parser.addOption({"menu", "Open the window's menu before rendering."});
    parser.addOption({"about", "Choose About from the window's menu."});
    parser.addOption({"quit", "Ask to quit, through the quit guard."});
    parser.addOption({"cancel", "Press Escape, which asks whether to stop setup."});
    parser.addOption({"set-up-again", "Press Set up again, which asks first."});
    parser.addOption({"log", "Show the setup log in the window's log view."});
    parser.addOption({"guide", "Show the setup guide built beside the program in the window's guide view."});
    parser.addOption({"no-opener", "With no program to open folders, open the logs folder."});
    parser.process(application);
    const QString phase = parser.value("phase");
    if (!corvanel::test_support::PhaseWindow::phases.contains(phase) || parser.value("out").isEmpty()) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }

    corvanel::test_support::PhaseWindow shown(phase,
                                              {.size = {parser.value("width").toInt(), parser.value("height").toInt()},
                                               .advanced = parser.isSet("advanced"),
                                               .noOpener = parser.isSet("no-opener")});
    QQuickWindow* window = shown.window();
    if (!window)
        return 1;
    if (phase.startsWith("setting-up")) // a clock that has started counting
        waitUntil([&shown] { return shown.model().elapsedSeconds() >= 2; }, "the setup clock");
    shown.settle();
    for (int tab = parser.value("tabs").toInt(); tab > 0; --tab)
        QTest::keyClick(window, Qt::Key_Tab);
    if (parser.isSet("menu") || parser.isSet("about"))
        if (QObject* menu = window->findChild<QObject*>("applicationMenu"))
            QMetaObject::invokeMethod(menu, "open");
    if (parser.isSet("about")) {
        waitUntil([window] { return popup(window, "applicationMenu")->property("opened").toBool(); }, "the menu");
        QQuickItem* entry = menuEntry(window->contentItem(), "About Corvanel");
        if (!entry) {
            std::fprintf(stderr, "The menu has no About entry\n");
            return 1;
        }
        QTest::mouseClick(window, Qt::LeftButton, {},
                          entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
    }
    if (parser.isSet("quit"))
        window->close();
    if (parser.isSet("cancel"))
        QTest::keyClick(window, Qt::Key_Escape);
    if (parser.isSet("set-up-again") && !corvanel::test_support::click(window, "setUpAgain"))
        return 1;
    if (parser.isSet("log"))
        shown.model().showSetupLog();
    if (parser.isSet("guide")) {
        // The phase's own guide is an empty page: the one built for this system replaces it.
        const QString built = QCoreApplication::applicationDirPath() + "/../../resources/Setup Guide.html";
        const QString guide = QFileInfo(shown.model().root()).dir().filePath(QStringLiteral("Setup Guide.html"));
        QFile::remove(guide);
        if (!QFile::copy(built, guide))
            return 1;
        shown.model().showGuide();
    }
    if (parser.isSet("no-opener"))
        shown.model().openLogs();
    if (parser.isSet("about")) // About opens once the menu has closed
        waitUntil([window] { return popup(window, "about")->property("opened").toBool(); }, "About");
    waitUntil([window] { return popupsOpened(window); }, "the dialogs to open");
    shown.settle();
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(parser.value("out"))) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(parser.value("out")));
        return 1;
    }
    return 0;
}
