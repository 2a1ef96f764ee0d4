/*
 * Registers itself with QDesktopServices as the handler for file and https addresses, so opening
 * one only appends it to opened; the destructor unregisters both.
 */
#include "opener.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace corvanel::test_support {

namespace {

constexpr const char* schemes[] = {"file", "https"};

} // namespace

Opener::Opener()
{
    for (const char* scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

Opener::~Opener()
{
    for (const char* scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

QStringList Opener::names() const
{
    QStringList names;
    for (const QUrl& url : opened)
        names.append(url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toString());
    return names;
}

void Opener::open(const QUrl& url)
{
    opened.append(url);
}

} // namespace corvanel::test_support
