/*
 * Builds Wine's environment from the inherited one: every WINE variable and each one the host
 * flags is dropped, fixed prefix, architecture, debug and override values are set, and the host's
 * runtime variables go last.
 */
#include "installer/wine_environment.h"

#include "installer/child_process.h"

#include <utility>

namespace corvanel {

Environment wineEnvironment(const Installation& installation, const HostQueries& host)
{
    Environment result = inheritedEnvironment();
    std::erase_if(result, [&host](const auto& variable) {
        return variable.first.starts_with("WINE") || host.isForeignWineVariable(variable.first);
    });
    result["WINEPREFIX"] = fs::absolute(installation.prefix()).string();
    result["WINEARCH"] = "win64";
    result["WINEPRELOADERAPPNAME"] = "Halo 2";
    result["WINEDEBUG"] = "-all";
    result["WINEDLLOVERRIDES"] = "mscoree,mshtml=;wmadmod,xlive,d3dx9_31,d3dx9_43,d3dcompiler_43=n,b";
    // Last, so a host variable replaces any same-named value set above.
    for (auto& [name, value] : host.wineVariables(fs::absolute(installation.runtime())))
        result[name] = std::move(value);
    return result;
}

} // namespace corvanel
