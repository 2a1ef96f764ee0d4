#pragma once

// What each part of a finished installation must be, not only that something stands at its
// name: the installed-state test, repair's survey and repair's own success test all read this
// one table. A part that is damaged counts as missing.

#include "installer/assets/runtime.h"
#include "installer/installation.h"
#include "installer/setup_steps.h"
#include "installer/windows/graphics_libraries.h"
#include "installer/windows/prefix_state.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

/// One thing missing or damaged in an installation.
struct MissingPart {
    InstallationPart part;
    std::string item; ///< what it is, as a phrase: "the compatibility runtime"
    std::string description; ///< one sentence saying what is wrong
    std::string advice = {}; ///< a sentence saying what the user does before a repair; often empty
};

/// One sentence naming every missing item, e.g. "The compatibility runtime and the audio
/// decoder are missing or damaged.", then each part's advice once; empty for none.
std::string describeMissingParts(const std::vector<MissingPart>& parts);

/// "the a is", "the a and the b are", "the a, the b and the c are": each part's item once.
std::string itemsWithVerb(const std::vector<MissingPart>& parts);

enum class RecordState { Absent, Folder, Oversized, Unreadable, OtherFormat, Valid };

struct RecordCheck {
    RecordState state;
    std::int64_t format = 0;
};

/// What installed.json holds, judged as the installed-state test judges it.
RecordCheck checkRecord(const std::filesystem::path& record);

/// A regular file (not a link, not a pipe) whose content has the SHA-256 `digest`.
bool holdsVerified(const std::filesystem::path& file, const std::string& digest);

/// Everything missing or damaged below the root: the installed-state test's checks, in its
/// order, each with the further checks of its part, and a decoder that is not the verified one.
/// Never fails; empty for a complete root.
std::vector<MissingPart> missingParts(const Installation& installation, const WineInUse& wine,
                                      const std::string& codecHash);

/// Every part besides the record and the game files that is missing or damaged, in repair's
/// order. Never fails.
std::vector<MissingPart> damagedParts(const Installation& installation, const WineInUse& wine);

/// For a root whose valid record names a Wine of this computer that is gone or lacks a part:
/// what to install, as the window says it ("Wine is missing or damaged. Install ..."); empty
/// otherwise. Never fails.
std::string systemWineAdvice(const Installation& installation, const WineInUse& wine);

/// True only for a valid record whose installed files are all in place. Never fails.
bool isInstalled(const Installation& installation, const WineInUse& wine);

} // namespace corvanel
