#include "installer/installer.h"

#include "installer/assets/obtain.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/installation_record.h"
#include "installer/installed_parts.h"
#include "installer/layout.h"
#include "installer/platform.h"
#include "installer/setup_log.h"
#include "installer/wine_environment.h"
#include "installer/windows/directx.h"

#include <system_error>
#include <utility>

namespace corvanel {

Installer::Installer(std::optional<fs::path> root, Report report, Catalogue catalogue, HostQueries host)
    : installation_(root ? std::move(*root) : platform::defaultRoot())
    , report_(std::move(report))
    , catalogue_(std::move(catalogue))
    , host_(std::move(host))
    , runner_(installation_.root(), host_.freeSpace)
{
}

void Installer::report(const std::string& text) const
{
    appendLog(printable(text), log());
    if (report_)
        report_(text);
}

void Installer::reportStage(const StageEvent& event) const
{
    if (stageReport_)
        stageReport_(event);
}

void Installer::runStage(SetupStage stage, const std::function<void()>& work) const
{
    stopIfRequested();
    reportStage({stage, StageEvent::Kind::Started});
    work();
    reportStage({stage, StageEvent::Kind::Finished});
}

Environment Installer::environment() const
{
    return wineEnvironment(installation_, host_);
}

fs::path Installer::obtain(const RuntimeAsset& asset, const std::optional<fs::path>& cache) const
{
    return Downloads(installation_, runner_, reporter()).obtain(asset, cache);
}

void Installer::installDirectX() const
{
    installGraphicsLibraries(installation_, runner_, reporter());
}

void Installer::runPlan(const std::map<SetupStage, std::function<void()>>& work,
                        std::optional<PartSet> missing) const
{
    const auto planned = [&](const PlannedStage& row) { return !missing || (row.restores & *missing) != 0; };
    for (const auto& row : stagePlan)
        if (!planned(row))
            reportStage({row.stage, StageEvent::Kind::Skipped});
    for (const auto& row : stagePlan)
        if (planned(row))
            runStage(row.stage, work.at(row.stage));
}

bool Installer::isInstalled() const
{
    const auto record = InstallationRecord::read(this->record());
    if (!record || record->format != layout::recordFormat)
        return false;
    return missingGameFiles(game()).empty() && damagedParts(*this).empty();
}

fs::path Installer::wine() const
{
    if (!usesSystemWine())
        return installation_.bundledWine();
    if (foundWine_)
        return foundWine_->loader;
    const auto recorded = InstallationRecord::read(record());
    if (!recorded)
        return {};
    return SystemWine::recordedLoader(*recorded).value_or(fs::path());
}

bool Installer::wineIsPresent() const
{
    const fs::path loader = wine();
    if (loader.empty() || ::access(loader.c_str(), X_OK) != 0)
        return false;
    return !usesSystemWine() || ::access((loader.parent_path() / layout::wineServer).c_str(), X_OK) == 0;
}

} // namespace corvanel
