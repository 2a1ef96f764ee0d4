#include "installer/installer.h"

#include "installer/assets/game_source.h"
#include "installer/assets/obtain.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/installation_record.h"
#include "installer/installed_parts.h"
#include "installer/layout.h"
#include "installer/platform.h"
#include "installer/preflight.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"
#include "installer/stopping.h"
#include "installer/windows/audio.h"
#include "installer/windows/directx.h"
#include "installer/windows/prefix.h"
#include "installer/wine_environment.h"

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

void Installer::preflight() const
{
    corvanel::preflight(installation_, host_, runner_);
}

void Installer::requireSupportedRoot() const
{
    corvanel::requireSupportedRoot(root());
}

fs::path Installer::gameInput(const fs::path& source) const
{
    return GameSource(installation_, runner_).gameInput(source);
}

std::optional<fs::path> Installer::locateGame(const fs::path& folder) const
{
    return GameSource(installation_, runner_).locateGame(folder);
}

void Installer::validateGame(const fs::path& folder) const
{
    corvanel::validateGame(folder);
}

std::vector<std::string> Installer::missingGameFiles(const fs::path& folder)
{
    return corvanel::missingGameFiles(folder);
}

void Installer::requireSourceApart(const fs::path& source) const
{
    GameSource(installation_, runner_).requireSourceApart(source);
}

fs::path Installer::prepareAudio(const fs::path& gameSource, const std::optional<fs::path>& override,
                                 const std::optional<fs::path>& cache) const
{
    return AudioDecoder(installation_, runner_, reporter(), catalogue_).prepareAudio(gameSource, override, cache);
}

std::optional<fs::path> Installer::localAudio(const fs::path& gameSource) const
{
    return AudioDecoder(installation_, runner_, reporter(), catalogue_).localAudio(gameSource);
}

fs::path Installer::prepareCodec(const fs::path& file) const
{
    return AudioDecoder(installation_, runner_, reporter(), catalogue_).prepareCodec(file);
}

void Installer::runPlan(const std::map<SetupStage, std::function<void()>>& work, std::optional<PartSet> missing) const
{
    const auto planned = [&](const PlannedStage& row) { return !missing || (row.restores & *missing) != 0; };
    for (const auto& row : stagePlan)
        if (!planned(row))
            reportStage({row.stage, StageEvent::Kind::Skipped});
    for (const auto& row : stagePlan)
        if (planned(row))
            runStage(row.stage, work.at(row.stage));
}

void Installer::configurePrefix(const fs::path& codec) const
{
    Prefix(installation_, host_, runner_, wineInUse(), reporter(), stageReporter()).configure(codec);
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
    return wineLoader(installation_, host_, foundWine_);
}

LaunchedGame Installer::launch(bool debug) const
{
    if (!isInstalled())
        throw SetupFailure("Setup is incomplete. Complete setup before launching Halo 2.");
    return corvanel::launch(installation_, host_, wine(), debug);
}

std::optional<std::string> Installer::keepSavesAfterPlay() const noexcept
{
    return corvanel::keepSavesAfterPlay(installation_);
}

void Installer::endPrefixWine() const noexcept
{
    corvanel::endPrefixWine(installation_, host_, wine());
}

bool Installer::wineIsPresent() const
{
    return wineInUse().isPresent();
}

void Installer::installRuntime(const std::optional<fs::path>& cache) const
{
    if (!usesSystemWine())
        return unpackRuntime(installation_, host_, runner_, reporter(), catalogue_, cache);
    foundWine_.reset();
    foundWine_ = locateSystemWine(installation_, host_, runner_, reporter());
}

} // namespace corvanel
