#pragma once

// Repair of an installation that holds a record but lost parts: what is missing, and the rows of
// the stage plan that rebuild it, under the install lock.

#include "installer/stage_context.h"

#include <filesystem>
#include <optional>

namespace corvanel {

/// How a repair ended when it did not fail.
enum class RepairOutcome { AlreadyComplete, Repaired };

/// Rebuilds only the parts of the installation below `context`'s root that are missing, under the
/// install lock, and rewrites the record.
RepairOutcome repair(const StageContext& context, const std::optional<std::filesystem::path>& audio,
                     const std::optional<std::filesystem::path>& cache);

} // namespace corvanel
