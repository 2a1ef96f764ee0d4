/*
 * Reads and writes single INI keys of the settings file without letting QSettings open it. The
 * file's bytes are read once and copied into a fresh temporary folder, and QSettings works only on
 * that copy. `value` parses the copy and drops it. `store` changes the copy, syncs it, then reads
 * its bytes back and writes them over the file atomically. Each call makes its own copy, so no
 * state is shared between calls, and every failure reaches the caller as a SetupFailure with a
 * sentence for the user.
 */
#include "ui/settings_file.h"

#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/settings_reader.h"
#include "installer/setup_failure.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <utility>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

std::string shownFile(const fs::path& file)
{
    return "The settings file " + shownPath(file);
}

[[noreturn]] void failInTemporaryFolder()
{
    throw SetupFailure("Corvanel cannot use its settings because it cannot write in the temporary folder "
                       + shownPath(QDir::tempPath().toStdString())
                       + ". Free some space there, then start Corvanel again.");
}

/// The settings in `bytes`, in a private copy for QSettings to read and write, so that it never
/// opens the settings file itself.
class PrivateCopy {
public:
    explicit PrivateCopy(const std::string& bytes)
    {
        // An invalid QTemporaryDir means the folder could not be made, so there is nowhere to put
        // the copy.
        if (!folder_.isValid())
            failInTemporaryFolder();
        QFile copy(path());
        const auto size = static_cast<qint64>(bytes.size());
        // A short write or a failed flush counts as failure, so QSettings never reads a truncated
        // copy.
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes.data(), size) != size || !copy.flush())
            failInTemporaryFolder();
    }
    QString path() const { return folder_.filePath(QStringLiteral("settings.ini")); }
    std::string bytes() const
    {
        QFile copy(path());
        if (!copy.open(QIODevice::ReadOnly))
            failInTemporaryFolder();
        return copy.readAll().toStdString();
    }

private:
    QTemporaryDir folder_;
};

} // namespace

SettingsFile::SettingsFile(fs::path file)
    : file_(std::move(file))
{
}

std::string SettingsFile::contents() const
{
    return readSettingsFile(file_);
}

QString SettingsFile::value(const QString& key) const
{
    const std::string bytes = contents();
    // With no file yet, or an empty one, nothing is parsed and no temporary folder is made.
    if (bytes.empty())
        return {};
    const PrivateCopy copy(bytes);
    return QSettings(copy.path(), QSettings::IniFormat).value(key).toString();
}

void SettingsFile::store(const QString& key, const QString& value) const
{
    const PrivateCopy copy(contents());
    {
        // The block ends QSettings before `copy.bytes()` reads the copy back.
        QSettings settings(copy.path(), QSettings::IniFormat);
        // Storing an empty value for an absent key, or the value already kept, returns before the
        // real file is touched. An unchanged choice therefore never fails on an unwritable
        // settings folder.
        if (value.isEmpty() ? !settings.contains(key) : settings.value(key).toString() == value)
            return;
        if (value.isEmpty())
            settings.remove(key);
        else
            settings.setValue(key, value);
        settings.sync();
        // A FormatError means the original bytes could not be parsed as INI; the real file is left
        // as it is.
        if (settings.status() == QSettings::FormatError)
            throw SetupFailure(shownFile(file_)
                               + " is not in the form Corvanel writes, so Corvanel does not change it and your "
                                 "choices are not remembered. Move it aside to have them remembered.");
        // Any other error is about writing the copy in the temporary folder.
        if (settings.status() != QSettings::NoError)
            failInTemporaryFolder();
    }
    // A filesystem_error from making the folder or writing the file becomes a SetupFailure saying
    // the choice lasts only until Corvanel ends.
    try {
        // Renamed into place: whatever stands at the file's name is replaced, never written through.
        createFolders(file_.parent_path());
        writeFileAtomically(file_, copy.bytes());
    } catch (const fs::filesystem_error& error) {
        throw SetupFailure("Corvanel could not save its settings in " + shownPath(file_) + " (" + error.code().message()
                           + "), so what you chose holds only until Corvanel ends. Check that your account may "
                             "write there to have your choices remembered.");
    }
}

} // namespace corvanel
