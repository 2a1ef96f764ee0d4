#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace corvanel {

/// The window's choices remembered for the next start: the installation folder chosen and the
/// game source of the last setup that finished. Without a settings file nothing is remembered
/// and nothing is read back.
class WindowSettings {
public:
    explicit WindowSettings(std::optional<std::filesystem::path> file);

    /// Each is empty when nothing was remembered. Raises SetupFailure, saying why, when the
    /// settings file cannot be read.
    QString installationFolder() const;
    QString lastSource() const;

    /// Each keeps its value for the next start; an empty value forgets it. Raises SetupFailure,
    /// changing nothing, when the settings file cannot take it.
    void rememberInstallationFolder(const QString& folder) const;
    void rememberLastSource(const QString& source) const;

private:
    QString value(const QString& key) const;
    void store(const QString& key, const QString& value) const;

    std::optional<std::filesystem::path> file_;
};

} // namespace corvanel
