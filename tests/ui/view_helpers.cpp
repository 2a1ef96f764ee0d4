/*
 * Helpers that let the view tests find QML items by object name in a PhaseWindow, read their
 * properties by name and drive the window with the mouse and keyboard as a user would. Lookups go
 * through item(), which searches the whole window, or descendant(), which searches below one item,
 * and the other helpers build on them. Dialog wraps a popup object and reaches its content and
 * card through the popup's contentItem and background properties. Geometry checks compare
 * rectangles mapped into scene coordinates, with half a point allowed for rounding, and resize
 * waits for the new size before the layout is settled.
 */
#include "view_helpers.h"

#include <QTest>

#include <filesystem>

namespace corvanel::test_support {

namespace fs = std::filesystem;

QString prefixOf(const LauncherModel& model)
{
    // An Installer is built over the model's root only to ask it for the prefix path.
    return QString::fromStdString(Installer(fs::path(model.root().toStdString())).prefix().string());
}

QQuickItem* item(PhaseWindow& shown, const char* name)
{
    return findItem(shown.window(), name);
}

QString text(PhaseWindow& shown, const char* name)
{
    return item(shown, name)->property("text").toString();
}
QString glyph(PhaseWindow& shown, const char* name)
{
    return item(shown, name)->property("glyph").toString();
}

QString tooltip(PhaseWindow& shown, const char* name)
{
    // The attached ToolTip object is found among the item's QObject children by its class name;
    // "(no tooltip)" comes back when none is there.
    for (QObject* child : item(shown, name)->children())
        if (QByteArray(child->metaObject()->className()) == "QQuickToolTipAttached") {
            const QString text = child->property("text").toString();
            // The text is cut to start at "/Downloads/", so "/tmp/x1/Downloads/a.iso" becomes
            // "/Downloads/a.iso" and expectations do not depend on the temporary folder.
            const int downloads = text.indexOf("/Downloads/");
            return downloads < 0 ? text : text.mid(downloads);
        }
    return QStringLiteral("(no tooltip)");
}

bool shown(PhaseWindow& window, const char* name)
{
    return item(window, name)->isVisible();
}

std::unique_ptr<PhaseWindow> open(const QString& phase, PhaseOptions options)
{
    return std::make_unique<PhaseWindow>(phase, options);
}

// Breadth first: the root itself comes first, then its children level by level.
QList<QQuickItem*> visualItems(QQuickItem* root)
{
    QList<QQuickItem*> found;
    QList<QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        found << item;
        pending << item->childItems();
    }
    return found;
}

// Depth first, checking each child before searching below it, so the first match in that order
// wins; the root itself is never compared, and a null root gives null.
QQuickItem* descendant(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = descendant(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem* Dialog::content() const
{
    return popup->property("contentItem").value<QQuickItem*>();
}

bool Dialog::visible() const
{
    return popup->property("visible").toBool();
}

bool Dialog::cardHoldsContent() const
{
    auto* card = popup->property("background").value<QQuickItem*>();
    // The card and the content are both mapped into scene coordinates so they compare in the same
    // space.
    const QRectF drawn(card->mapToScene(QPointF(0, 0)), card->size());
    const QRectF held(content()->mapToScene(QPointF(0, 0)), content()->size());
    // Content drawn shorter than its implicit height by more than half a point counts as clipped.
    return card->isVisible() && drawn.contains(held) && held.height() >= content()->implicitHeight() - 0.5;
}

QString Dialog::text(const char* name) const
{
    return descendant(content(), name)->property("text").toString();
}

QStringList Dialog::paragraphs() const
{
    QStringList texts;
    // Only direct children of the content named dialogParagraph count, in child order.
    for (QQuickItem* item : content()->childItems())
        if (item->objectName() == "dialogParagraph")
            texts << item->property("text").toString();
    return texts;
}

QList<QQuickItem*> Dialog::buttons() const
{
    QList<QQuickItem*> found;
    // Visible buttons anywhere below the content, in breadth-first order.
    for (QQuickItem* item : visualItems(content()))
        if (item->inherits("QQuickAbstractButton") && item->isVisible())
            found << item;
    return found;
}

Dialog dialog(PhaseWindow& shown, const char* name)
{
    // A popup is looked up as any QObject child, since it is not a visual item; an unknown name
    // ends the run with qFatal.
    auto* popup = shown.window()->findChild<QObject*>(QString::fromLatin1(name));
    if (!popup)
        qFatal("no dialog named %s", name);
    return Dialog{popup};
}

void pressOk(PhaseWindow& shown, const Dialog& box)
{
    QQuickItem* ok = descendant(box.content(), "dialogOk");
    // The click lands on the button's centre in scene coordinates.
    QTest::mouseClick(shown.window(), Qt::LeftButton, {},
                      ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint());
}

QQuickItem* stepRow(PhaseWindow& shown, int index)
{
    QQuickItem* row = descendant(shown.window()->contentItem(), QStringLiteral("step%1").arg(index));
    if (!row)
        qFatal("no step row %d", index);
    return row;
}

bool inside(const QRectF& inner, const QRectF& outer)
{
    // The outer rectangle is grown by half a point on every side, so an inner edge at 100.3 still
    // lies inside an outer edge at 100.
    return outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inner);
}

QString describe(const QRectF& rect)
{
    // For example "(10, 20) to (110, 60)".
    return QStringLiteral("(%1, %2) to (%3, %4)").arg(rect.left()).arg(rect.top()).arg(rect.right()).arg(rect.bottom());
}

bool inView(PhaseWindow& shown, const char* name)
{
    return inside(sceneRect(item(shown, name)), contentViewport(shown.window()));
}

QString whereIs(PhaseWindow& shown, const char* name)
{
    return QStringLiteral("%1 %2, viewport %3")
        .arg(QString::fromLatin1(name), describe(sceneRect(item(shown, name))),
             describe(contentViewport(shown.window())));
}

void resize(PhaseWindow& shown, QSize size)
{
    shown.window()->resize(size);
    // The window resizes asynchronously, so the content size is polled before the layout is
    // settled.
    QTRY_COMPARE(shown.window()->contentItem()->size(), QSizeF(size));
    shown.settle();
}

} // namespace corvanel::test_support
