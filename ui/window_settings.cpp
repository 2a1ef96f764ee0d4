/*
 * Maps the window's remembered choices onto two keys of an optional settings file. Each read or
 * write opens a new SettingsFile on the path, so nothing is cached between calls. Without a path,
 * reads give an empty string and writes do nothing.
 */
#include "ui/window_settings.h"

#include "ui/settings_file.h"

#include <utility>

namespace corvanel {

namespace {

// These key names are what the settings file stores, so renaming one loses values remembered under
// the old name.
const QString installationFolderKey = QStringLiteral("installationFolder");
const QString lastSourceKey = QStringLiteral("lastSource");

} // namespace

WindowSettings::WindowSettings(std::optional<std::filesystem::path> file)
    : file_(std::move(file))
{
}

QString WindowSettings::installationFolder() const
{
    return value(installationFolderKey);
}

QString WindowSettings::lastSource() const
{
    return value(lastSourceKey);
}

void WindowSettings::rememberInstallationFolder(const QString& folder) const
{
    store(installationFolderKey, folder);
}

void WindowSettings::rememberLastSource(const QString& source) const
{
    store(lastSourceKey, source);
}

QString WindowSettings::value(const QString& key) const
{
    return file_ ? SettingsFile(*file_).value(key) : QString();
}

void WindowSettings::store(const QString& key, const QString& value) const
{
    if (file_)
        SettingsFile(*file_).store(key, value);
}

} // namespace corvanel
