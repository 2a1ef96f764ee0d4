#pragma once

// The audio decoder stage: the verified decoder library, taken from the user's own audio
// package or library, from one beside the game, from the cache or from a download, and kept
// below the root for repairs.

#include "installer/assets/catalogue.h"
#include "installer/installation.h"
#include "installer/runner.h"

#include <filesystem>
#include <optional>

namespace corvanel {

class AudioDecoder {
public:
    /// `report` hears each progress line; the runner unpacks the package and answers the stop request.
    AudioDecoder(const Installation& installation, const ProgramRunner& runner, Report report,
                 const Catalogue& catalogue);

    /// The verified decoder kept below the root, from `override` when given, else from a verified
    /// file beside `gameSource`, else from the cache or a download.
    std::filesystem::path prepareAudio(const std::filesystem::path& gameSource,
                                       const std::optional<std::filesystem::path>& override,
                                       const std::optional<std::filesystem::path>& cache) const;
    /// A file beside `gameSource` (or in it, for a folder) whose digest is the package's or the library's.
    std::optional<std::filesystem::path> localAudio(const std::filesystem::path& gameSource) const;
    /// Verifies `file`, the package or the library, and keeps the library below the root.
    std::filesystem::path prepareCodec(const std::filesystem::path& file) const;

private:
    Installation installation_;
    const ProgramRunner& runner_;
    Report report_;
    const Catalogue& catalogue_;
};

} // namespace corvanel
