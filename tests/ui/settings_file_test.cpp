// The installation folder the window remembers is the one the command line reads: every path
// the window may keep, written by the window's own settings file, reads back the same without Qt.

#include "installer/settings_reader.h"
#include "ui/settings_file.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <string>

using namespace corvanel;

// Each data row's folder is written by the window's SettingsFile and read back by readSettingsFile
// and settingsValue, so both sides must agree on quoting and escaping for every character the rows
// contain.
class SettingsFileTest : public QObject {
    Q_OBJECT

private slots:
    void theCommandLineReadsTheFolderTheWindowKept_data()
    {
        // Each row holds a folder with characters a settings format may quote, escape or treat
        // specially: blanks, separators, quotes, backslashes, control characters, non-ASCII, a
        // leading at sign and brackets.
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << QStringLiteral("/home/a/Games/Corvanel");
        QTest::newRow("blanks inside and at the end") << QStringLiteral("/home/a/My Games/Halo 2 ");
        QTest::newRow("comma, semicolon, equals sign") << QStringLiteral("/srv/a, b;c=d");
        QTest::newRow("quotes and backslashes") << QStringLiteral("/srv/\"quoted\"\\back\\");
        // The literal is split after each hex escape because a hex escape takes in every hex digit
        // that follows it: "\x01b" would be one escape, not "\x01" then "b".
        QTest::newRow("control characters before hex digits") << QStringLiteral("/srv/\x01"
                                                                                "b\tc\x1f"
                                                                                "f");
        QTest::newRow("hash and percent") << QStringLiteral("/srv/#1 100%");
        QTest::newRow("non-ASCII") << QStringLiteral("/home/j\u00f6rg/\u6e38\u620f/\U0001F3AE");
        QTest::newRow("at sign first") << QStringLiteral("@home/games");
        QTest::newRow("brackets") << QStringLiteral("/[General]/x");
    }

    void theCommandLineReadsTheFolderTheWindowKept()
    {
        QFETCH(QString, folder);
        QTemporaryDir home;
        const std::filesystem::path file = home.filePath(QStringLiteral("Corvanel.conf")).toStdString();
        const SettingsFile settings(file);
        // Keys are written before and after the folder, one value holding a comma, so the reader
        // must pick the right entry out of several.
        settings.store(QStringLiteral("lastSource"), QStringLiteral("/a,b"));
        // The key is turned from its data-and-size form into a QString, so the writer stores the
        // very key the reader looks up.
        settings.store(QString::fromUtf8(installationFolderKey.data(), installationFolderKey.size()), folder);
        settings.store(QStringLiteral("downloadsFolder"), QStringLiteral("/d"));

        // The result is checked for presence before it is dereferenced in the comparison.
        const auto read = settingsValue(readSettingsFile(file), installationFolderKey);
        QVERIFY(read);
        QCOMPARE(QString::fromStdString(*read), folder);
    }
};

int main(int argc, char** argv)
{
    // Only a core application is created, as no window is opened.
    QCoreApplication application(argc, argv);
    SettingsFileTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "settings_file_test.moc"
