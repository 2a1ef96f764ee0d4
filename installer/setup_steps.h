#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace corvanel {

/// The stages of a setup and a repair; stagePlan says their order.
enum class SetupStage { Import, AudioDecoder, Runtime, GraphicsLibraries, WindowsEnvironment, Finishing };

/// The parts of an installation that repair can tell apart, in the order it checks them.
enum class InstallationPart { Record, GameFiles, Runtime, GraphicsLibraries, WindowsEnvironment, AudioDecoder };

/// A set of installation parts, one bit each.
using PartSet = unsigned;

constexpr PartSet partsOf(std::initializer_list<InstallationPart> parts)
{
    PartSet set = 0;
    for (const InstallationPart part : parts)
        set |= PartSet{1} << static_cast<unsigned>(part);
    return set;
}

inline constexpr PartSet everyPart = ~PartSet{0};

/// One row of the stage plan: a stage, and the missing parts that make a repair run it.
struct PlannedStage {
    SetupStage stage;
    PartSet restores;
};

/// The stages in the order they run. Setup runs every row; a repair runs the rows that restore
/// something missing and reports the others as skipped.
inline constexpr PlannedStage stagePlan[] = {
    // A repair never imports the game again.
    {SetupStage::Import, 0},
    // The prefix is made afresh with the verified decoder, so both need it.
    {SetupStage::AudioDecoder, partsOf({InstallationPart::WindowsEnvironment, InstallationPart::AudioDecoder})},
    {SetupStage::Runtime, partsOf({InstallationPart::Runtime})},
    {SetupStage::GraphicsLibraries, partsOf({InstallationPart::GraphicsLibraries})},
    {SetupStage::WindowsEnvironment, partsOf({InstallationPart::WindowsEnvironment, InstallationPart::AudioDecoder})},
    // Checks the result and writes the record, whatever was missing.
    {SetupStage::Finishing, everyPart},
};

/// The stages in the plan's order, as the progress screen lists them.
inline constexpr auto setupStages = [] {
    std::array<SetupStage, std::size(stagePlan)> stages{};
    for (std::size_t i = 0; i < stages.size(); ++i)
        stages[i] = stagePlan[i].stage;
    return stages;
}();

/// The stage's name as the progress screen lists it, e.g. "Getting the audio decoder".
std::string_view stageTitle(SetupStage stage);

/// One move of a stage: it started, moved on to a sub-step, finished, has nothing to do in a
/// repair, or was finished by an earlier setup whose parts this one keeps.
struct StageEvent {
    enum class Kind { Started, Detail, Finished, Skipped, AlreadyDone };
    SetupStage stage;
    Kind kind;
    std::string detail = {}; ///< for Detail: one sentence saying what the stage is doing now
};

using StageReport = std::function<void(const StageEvent&)>;

// What Wine is doing while it builds the private Windows environment.
inline constexpr std::string_view creatingEnvironment = "Wine is creating the Windows environment.";
inline constexpr std::string_view applyingSettings = "Wine is applying the game's settings.";
inline constexpr std::string_view registeringDecoder = "Wine is registering the audio decoder.";
inline constexpr std::string_view savingEnvironment = "Wine is saving the Windows environment.";

} // namespace corvanel
