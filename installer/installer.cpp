/*
 * Each Installer method hands its work to a free function or to a helper object (Downloads,
 * GameImport, GameSource, AudioDecoder, Prefix) built fresh on every call from the installation,
 * runner, reporter and catalogue, so no helper state lasts between calls. Messages pass through
 * report(), which writes the setup log before calling the creator's callback. The Wine in use is
 * worked out again on each call through wineInUse(), and the installed state is read from disk
 * each time. Setup and repair get a StageContext built from the façade's members, including
 * foundWine_, the one piece of state a const call can change.
 */
#include "installer/installer.h"

#include "installer/assets/archive.h"
#include "installer/assets/game_import.h"
#include "installer/assets/game_source.h"
#include "installer/assets/obtain.h"
#include "installer/display_text.h"
#include "installer/pipeline.h"
#include "installer/platform.h"
#include "installer/preflight.h"
#include "installer/setup_log.h"
#include "installer/stopping.h"
#include "installer/windows/audio.h"
#include "installer/windows/directx.h"
#include "installer/windows/prefix.h"
#include "installer/wine_environment.h"

#include <utility>

namespace corvanel {

// runner_ is built from installation_.root(), which works only because installation_ is declared
// before runner_ in the class; host_ is declared before runner_ for the same reason. With no root
// given, platform::defaultRoot() is used.
Installer::Installer(std::optional<fs::path> root, Report report, Catalogue catalogue, HostQueries host)
    : installation_(root ? std::move(*root) : platform::defaultRoot())
    , report_(std::move(report))
    , catalogue_(std::move(catalogue))
    , host_(std::move(host))
    , runner_(installation_.root(), host_.freeSpace)
{
}

// foundWine_ is mutable, so stages run from this const method can still record the Wine of this
// computer they find. The reporters capture this, so the context must not outlive the Installer.
StageContext Installer::context() const
{
    return {installation_, host_, runner_, catalogue_, reporter(), stageReporter(), foundWine_};
}

void Installer::report(const std::string& text) const
{
    // The log gets the printable() form of the text, while the callback gets the text unchanged;
    // the log is written first, so the entry is there even if the callback throws.
    appendLog(printable(text), log());
    if (report_)
        report_(text);
}

void Installer::reportStage(const StageEvent& event) const
{
    // With no stage report set, events are dropped.
    if (stageReport_)
        stageReport_(event);
}

Environment Installer::environment() const
{
    return wineEnvironment(installation_, host_);
}

fs::path Installer::wine() const
{
    // The answer depends on foundWine_, so it can change once a setup or repair has found this
    // computer's Wine.
    return wineLoader(installation_, host_, foundWine_);
}

bool Installer::wineIsPresent() const
{
    return wineInUse().isPresent();
}

bool Installer::isInstalled() const
{
    // wineInUse() is computed at call time, so a Wine found earlier in this run is taken into
    // account.
    return corvanel::isInstalled(installation_, wineInUse());
}

void Installer::preflight() const
{
    corvanel::preflight(installation_, host_, runner_);
}

void Installer::requireUsableRoot() const
{
    corvanel::requireUsableRoot(root(), catalogue_);
}

void Installer::requireOwnLayoutAndRecord() const
{
    corvanel::requireOwnLayoutAndRecord(root());
}

fs::path Installer::obtain(const RuntimeAsset& asset, const std::optional<fs::path>& cache) const
{
    return Downloads(installation_, runner_, reporter()).obtain(asset, cache);
}

void Installer::installRuntime(const std::optional<fs::path>& cache) const
{
    context().installRuntime(cache);
}

void Installer::unpackUserArchive(const fs::path& archive, const fs::path& destination) const
{
    GameImport(installation_, runner_, reporter()).unpackUserArchive(archive, destination);
}

void Installer::rejectSymlinks(const fs::path& folder) const
{
    GameImport(installation_, runner_, reporter()).rejectSymlinks(folder);
}

std::int64_t Installer::extractedBytes(const fs::path& folder) const
{
    return corvanel::extractedBytes(folder);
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

void Installer::importGame(const fs::path& source) const
{
    GameImport(installation_, runner_, reporter()).importGame(source);
}

std::vector<std::string> Installer::missingGameFiles(const fs::path& folder)
{
    return corvanel::missingGameFiles(folder);
}

void Installer::installDirectX() const
{
    installGraphicsLibraries(installation_, runner_, reporter());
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

void Installer::configurePrefix(const fs::path& codec) const
{
    Prefix(installation_, host_, runner_, wineInUse(), reporter(), stageReporter()).configure(codec);
}

void Installer::install(const fs::path& game, const std::optional<fs::path>& audio,
                        const std::optional<fs::path>& cache) const
{
    runSetup(context(), game, audio, cache);
}

LaunchedGame Installer::launch(bool debug) const
{
    return corvanel::launch(installation_, host_, wineInUse(), debug);
}

std::optional<std::string> Installer::keepSavesAfterPlay() const noexcept
{
    return corvanel::keepSavesAfterPlay(installation_);
}

std::vector<MissingPart> Installer::missingParts() const
{
    // Passing the catalogue's codecHash means a decoder whose content differs from the verified
    // one is listed as damaged.
    return corvanel::missingParts(installation_, wineInUse(), catalogue_.codecHash);
}

RepairOutcome Installer::repair(const std::optional<fs::path>& audio, const std::optional<fs::path>& cache) const
{
    return corvanel::repair(context(), audio, cache);
}

void Installer::endPrefixWine() const noexcept
{
    corvanel::endPrefixWine(installation_, host_, wine());
}

std::vector<MissingPart> damagedParts(const Installer& installer)
{
    // Both free functions take the installer's layout and its Wine as of this call.
    return damagedParts(installer.installation(), installer.wineInUse());
}

std::string systemWineAdvice(const Installer& installer)
{
    return systemWineAdvice(installer.installation(), installer.wineInUse());
}

} // namespace corvanel
