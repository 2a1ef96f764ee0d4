#pragma once

// The system archiver at work on one archive: its listings, read before anything is unpacked,
// and the unpacking of the whole archive or of one member. Every run goes through the program
// runner, with its bounds, its log and its stop request.

#include "installer/assets/safe_unpack.h"
#include "installer/runner.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvanel {

/// Our own environment with a UTF-8 locale on top: without one, the archiver silently leaves
/// entries with non-ASCII names out of listings and extraction.
Environment archiverEnvironment();

/// Whose permission bits an extraction gives the files it writes.
enum class UnpackedModes {
    archived, ///< the archive's own, as the archiver keeps them by default
    ours, ///< never the archive's owner or modes: a user's archive carries no say over them
};

/// One archive file and the runner that starts the archiver on it. Each run has the archiver's
/// UTF-8 environment unless its options name another.
class Archive {
public:
    Archive(std::filesystem::path file, const ProgramRunner& runner);

    const std::filesystem::path& file() const { return file_; }
    const ProgramRunner& runner() const { return runner_; }

    /// Runs the plain listing (`-tf`); `options` decide where its lines go and its bounds.
    void listNames(RunOptions options) const;
    /// Runs the verbose listing (`--numeric-owner -tvf`) the same way.
    void listEntries(RunOptions options) const;

    /// Whether extracting `member` alone writes one regular file of that name and nothing else
    /// (onlyRegularMember over the verbose listing, and the plain one where a verbose line leaves
    /// a name in doubt). A listing the archiver warns about, or cannot finish, makes it false; a
    /// stop request still raises SetupStopped.
    bool holdsOnlyMember(const std::string& member) const;

    /// Unpacks every entry into the existing folder `destination`.
    void extractAll(const std::filesystem::path& destination, RunOptions options = {},
                    UnpackedModes modes = UnpackedModes::archived) const;
    /// Unpacks the entry `member` alone into the existing folder `destination`.
    void extractMember(const std::string& member, const std::filesystem::path& destination,
                       RunOptions options = {}) const;

private:
    RunOptions withEnvironment(RunOptions options) const;

    std::filesystem::path file_;
    const ProgramRunner& runner_;
};

/// Unpacks the archive the user chose into `destination`, after its listing shows only safe
/// names, regular files and folders (the verbose listing, and the plain one where a verbose line
/// leaves a name in doubt), and checks that nothing else came out. What cannot be
/// listed or unpacked raises the SetupFailure for its cause, the cause logged above it;
/// `report` hears each step and the progress.
void unpackUserArchive(const Archive& archive, const std::filesystem::path& destination,
                       const std::function<void(const std::string&)>& report);

/// Raises SetupFailure when anything below `folder` is neither a regular file nor a folder;
/// nothing for a folder that cannot be opened. `stopCheck`, when given, is asked at each entry.
void rejectSymlinks(const std::filesystem::path& folder, const std::function<void()>& stopCheck = {});

/// The bytes of the regular files below `folder`, not following links and skipping what cannot
/// be read; 0 for a folder that cannot be opened.
std::int64_t extractedBytes(const std::filesystem::path& folder);

} // namespace corvanel
