#pragma once

// What the view tests use to look at the window and drive it as a user would.

#include "phases.h"

#include <QApplication>
#include <QColor>
#include <QList>
#include <QQuickItem>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

namespace corvanel::test_support {

// The icon font's glyphs as the views use them.
inline const QString folderGlyph = QStringLiteral("\ue2c8");
inline const QString folderFillGlyph = QStringLiteral("\ue2c7");
inline const QString warningGlyph = QStringLiteral("\ue002");
inline const QString infoGlyph = QStringLiteral("\ue88f");

inline const QColor accentColour = QColor::fromRgbF(0.72f, 0.88f, 1.00f);

/// The private Windows environment of the installation the model shows.
QString prefixOf(const LauncherModel& model);

QQuickItem* item(PhaseWindow& shown, const char* name);
QString text(PhaseWindow& shown, const char* name);
QString glyph(PhaseWindow& shown, const char* name);
/// The tooltip's text, with the temporary data folder cut off the front.
QString tooltip(PhaseWindow& shown, const char* name);
/// Visible on screen: the item and all its containers.
bool shown(PhaseWindow& window, const char* name);

#define CLICK(shown, name) QVERIFY(corvanel::test_support::click((shown).window(), name))

/// The entry of a view test program: the application prepared as the program prepares it (its
/// style, palette and fonts), then the tests of `TestClass`.
#define CORVANEL_VIEW_TEST_MAIN(TestClass)                                                                             \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QApplication application(argc, argv);                                                                          \
        corvanel::prepareApplication();                                                                                \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

/// A window tall enough to show the whole content column without scrolling.
std::unique_ptr<PhaseWindow> open(const QString& phase, PhaseOptions options = {.size = {940, 1100}});

/// Every visual descendant of `root`.
QList<QQuickItem*> visualItems(QQuickItem* root);
/// The visual descendant of `root` named `name`, or none.
QQuickItem* descendant(QQuickItem* root, const QString& name);

/// A dialog drawn over the window ("alert" or "about").
struct Dialog {
    QObject* popup;
    QQuickItem* content() const;
    bool visible() const;
    /// True when the dark card is drawn behind all of the dialog's content.
    bool cardHoldsContent() const;
    QString text(const char* name) const;
    QStringList paragraphs() const;
    /// Every button shown inside the card.
    QList<QQuickItem*> buttons() const;
};

Dialog dialog(PhaseWindow& shown, const char* name);
/// Presses the dialog's OK button with the mouse.
void pressOk(PhaseWindow& shown, const Dialog& box);

/// The row of the progress screen's step list for the stage at `index`.
QQuickItem* stepRow(PhaseWindow& shown, int index);

/// True when `inner` lies wholly inside `outer` (to within half a point).
bool inside(const QRectF& inner, const QRectF& outer);
QString describe(const QRectF& rect);
/// True when the item named `name` lies wholly in the part of the content column in view.
bool inView(PhaseWindow& shown, const char* name);
/// Where the item named `name` and the part of the content column in view are, for a failure.
QString whereIs(PhaseWindow& shown, const char* name);
/// Resizes the window and waits until its content has the new size and its layout has caught up.
void resize(PhaseWindow& shown, QSize size);

} // namespace corvanel::test_support
