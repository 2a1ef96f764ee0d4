#pragma once

#include <QString>

#include <filesystem>
#include <string>

namespace corvanel {

/// The file the window's choices are kept in between starts, in the INI form. Only a plain file
/// standing at the file's own name is read or replaced: a pipe, a device, a folder or a link in
/// its place is never waited on, read or written through.
class SettingsFile {
public:
    explicit SettingsFile(std::filesystem::path file);

    /// The value kept under `key`; empty when there is none or no file yet. Raises SetupFailure,
    /// saying why nothing is read, when the file cannot be read as a plain file.
    QString value(const QString& key) const;

    /// Keeps `value` under `key`, an empty value forgetting the key, by writing a new file beside
    /// the old one and renaming it into place. Raises SetupFailure, changing nothing, when the
    /// file cannot be read as a plain file or the new one cannot be written.
    void store(const QString& key, const QString& value) const;

private:
    /// The file's bytes; empty when there is no file yet.
    std::string contents() const;

    std::filesystem::path file_;
};

} // namespace corvanel
