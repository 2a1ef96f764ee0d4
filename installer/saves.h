#pragma once

// The player's saves: the game's save folder in the prefix and the whole copies of it kept
// below the root, one folder each, named by the UTC time it was taken.

#include "installer/setup_failure.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel {

/// The moment a kept copy was taken, read back from its name: "2026-12-11T10-42-07Z", or with
/// "-2", "-3"... after it for a second copy taken within the same second.
struct CopyName {
    std::time_t taken = 0; ///< seconds since 1970, UTC
    unsigned sequence = 1; ///< 1 for the plain name

    /// The name of this moment and sequence.
    std::string text() const;
    /// The moment a name stands for, or nothing for any other name. Never fails.
    static std::optional<CopyName> parse(std::string_view name);

    auto operator<=>(const CopyName&) const = default;
};

/// One kept copy, as a listing shows it.
struct KeptCopy {
    std::string name;
    CopyName when;
    std::uintmax_t bytes = 0; ///< the sizes of its files added up
};

/// "11 December 2026 at 10:42 UTC": a copy's moment as the user reads it.
std::string shownDate(std::time_t taken);

/// "512 bytes", "14 KB", "3.2 MB": a copy's size as the user reads it.
std::string shownSize(std::uintmax_t bytes);

/// A copy of the saves that could not be made; `reason()` says why, as a phrase ("the disk is
/// full"). Nothing kept before was touched and the unfinished copy is gone.
class SavesNotCopied : public SetupFailure {
public:
    explicit SavesNotCopied(const std::string& reason);
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

/// The save folder is reached through a link, which is never followed: what the link leads to
/// lies outside the prefix, and nothing done to the prefix changes it.
class SaveFolderLinked : public SavesNotCopied {
public:
    using SavesNotCopied::SavesNotCopied;
};

/// The saves of one installation root. Callers hold the install lock while they change anything.
class KeptSaves {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit KeptSaves(std::filesystem::path root, Clock clock = std::chrono::system_clock::now);

    /// Root/Saves, where the copies are kept.
    std::filesystem::path folder() const;
    /// The game's save folder in the prefix below the root, whether or not it exists yet; nothing
    /// when the prefix has no profile folder of its user.
    std::optional<std::filesystem::path> saveFolder() const;
    /// The save folder when it exists, else the profile folder, else nothing: what the user opens.
    std::optional<std::filesystem::path> shownFolder() const;

    /// The kept copies, newest first. Raises SetupFailure when Saves, or an entry in it, is not a
    /// folder of its own (a link, a pipe, a file); other folders there are left out.
    std::vector<KeptCopy> list() const;

    /// Takes a copy when the save folder exists and differs in content from the newest copy,
    /// then removes copies no longer kept, except `spared`. Returns the new copy's name. Raises
    /// SavesNotCopied.
    std::optional<std::string> keepIfChanged(std::string_view spared = {}) const;

    /// Takes a copy of the current saves when they changed, then puts the copy `name` in place of
    /// the save folder. Raises SetupFailure for a name that is not a kept copy's or a copy that
    /// holds anything but folders and files; SavesNotCopied when the current state cannot be kept.
    /// Returns the copy restored and the name of the copy taken first, if one was.
    std::pair<KeptCopy, std::optional<std::string>> restore(std::string_view name) const;

    /// Puts the newest copy in place of the save folder, after keeping the current saves when
    /// they differ: what setup does for a prefix made afresh. Returns the copy put in place.
    std::optional<KeptCopy> restoreNewest() const;

    /// Removes the copies that are no longer kept: all but the newest `newestKept`, and those of
    /// the last `daysKept` calendar days (UTC, today included) that are the newest of their day. Never the newest, nor
    /// `spared`.
    void prune(std::string_view spared = {}) const;

    static constexpr std::size_t newestKept = 20;
    static constexpr int daysKept = 30;

    /// Raises SetupFailure unless `name` can only name an entry of Saves: no '/', no "..", no
    /// control characters, and the form of a copy's name.
    static CopyName requireCopyName(std::string_view name);

private:
    /// Raises SavesNotCopied when the save folder is reached through a link.
    void refuseLinkedSaveFolder(const std::filesystem::path& saves) const;
    /// Copies the save folder whole into Saves under a fresh name, through a staging folder.
    std::string keep(const std::filesystem::path& saves) const;
    /// Copies `copy` into place of the save folder `saves`.
    void putInPlace(const std::filesystem::path& copy, const std::filesystem::path& saves) const;
    /// A name for a copy taken now that no copy has.
    CopyName freshName() const;

    std::filesystem::path root_;
    Clock clock_;
};

} // namespace corvanel
