/*
 * Drives the stages of setup and repair through the context's reports and runner. runPlan walks
 * stagePlan and hands each row to runStage, which brackets the stage's work with Started and
 * Finished events. installRuntime fills foundWine when the host uses its own Wine, and wine() then
 * builds its loader from it.
 */
#include "installer/stage_context.h"

namespace corvanel {

WineInUse StageContext::wine() const
{
    return {wineLoader(installation, host, foundWine), host.systemWine.has_value()};
}

void StageContext::reportStage(const StageEvent& event) const
{
    if (stages)
        stages(event);
}

void StageContext::runStage(SetupStage stage, const std::function<void()>& work) const
{
    // A stop is checked before the stage is announced; if work throws, Finished is never reported.
    runner.stopIfRequested();
    reportStage({stage, StageEvent::Kind::Started});
    work();
    reportStage({stage, StageEvent::Kind::Finished});
}

void StageContext::runPlan(const std::map<SetupStage, std::function<void()>>& work,
                           std::optional<PartSet> missing) const
{
    // Without missing, every row runs. For example, with only the Runtime bit missing, the Runtime
    // and Finishing rows run (Finishing restores everyPart), and Import, whose set is 0, is
    // skipped.
    const auto planned = [&](const PlannedStage& row) { return !missing || (row.restores & *missing) != 0; };
    for (const auto& row : stagePlan)
        if (!planned(row))
            reportStage({row.stage, StageEvent::Kind::Skipped});
    for (const auto& row : stagePlan)
        if (planned(row))
            runStage(row.stage, work.at(row.stage));
}

void StageContext::installRuntime(const std::optional<std::filesystem::path>& cache) const
{
    if (!host.systemWine)
        return unpackRuntime(installation, host, runner, report, catalogue, cache);
    // Reset first, so a locateSystemWine that throws leaves no Wine from an earlier search behind.
    foundWine.reset();
    foundWine = locateSystemWine(installation, host, runner, report);
}

} // namespace corvanel
