/*
 * Builds a Wine prefix and Wine installs out of plain files and shell scripts, for tests that run
 * without a real Wine. writeStandInPrefix fills both registry files from registrySettings plus one
 * decoder registration, and adds kernel32 stubs and the drive links. writeScriptedWine writes
 * script loaders whose wineboot copies a prepared prefix template into the prefix.
 * writeStandInWineSides places ntdll stubs in a lib/wine folder beside a loader's bin folder.
 * Every file goes through write, which creates parent folders and throws when the text cannot be
 * flushed.
 */
#include "support/stand_in_prefix.h"

#include "installer/installed_parts.h"
#include "installer/windows/registry_file.h"

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanel::test_support {

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

/// `a\b` as Wine's files write it: `a\\b`.
std::string escaped(std::string_view text)
{
    std::string result;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            result += '\\';
        result += c;
    }
    return result;
}

/// A registry file in Wine's layout holding `rows`: key from the hive → name → text.
std::string registryText(const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& rows)
{
    std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";
    for (const auto& [key, values] : rows) {
        // Every key gets the same fixed stamp lines, so the output depends on rows alone. std::map
        // keeps the keys sorted.
        text += "\n[" + escaped(key) + "] 1733900000\n#time=1db4b7c2a5f7e10\n";
        for (const auto& [name, data] : values)
            text += (name == "@" ? std::string("@") : "\"" + escaped(name) + "\"") + "=\"" + escaped(data) + "\"\n";
    }
    return text;
}

} // namespace

void writeStandInPrefix(const fs::path& prefix)
{
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> system, user;
    for (const auto& setting : registrySettings) {
        const std::string key = setting.key;
        // A key that does not start with HKCU goes to the system file. substr(5) drops the hive's
        // first five characters, so "HKCU\Software" becomes "Software".
        auto& hive = key.starts_with("HKCU") ? user : system;
        hive[key.substr(5)].emplace_back(setting.name, setting.data);
    }
    // The decoder's registration is added beside the settings, in the 32-bit class view.
    system[R"(Software\Classes\Wow6432Node\CLSID\{2EEB4ADF-4578-4D10-BCA7-BB955F56320A}\InprocServer32)"].emplace_back(
        "@", R"(C:\windows\syswow64\wmadmod.dll)");
    write(prefix / "system.reg", registryText(system));
    write(prefix / "user.reg", registryText(user));

    // The same stub, beginning with "MZ", goes in both the 64-bit and the 32-bit system folder.
    for (const char* side : {"system32", "syswow64"})
        write(prefix / "drive_c/windows" / side / "kernel32.dll", "MZ stand-in kernel32");
    fs::create_directories(prefix / "drive_c/users/player/Documents");
    fs::create_directories(prefix / "dosdevices");
    for (const auto& [name, target] : {std::pair{"c:", "../drive_c"}, std::pair{"z:", "/"}}) {
        // create_symlink fails on an existing path, so any old link is removed first. c: is
        // relative to dosdevices, and z: is the file system root.
        fs::remove(prefix / "dosdevices" / name);
        fs::create_symlink(target, prefix / "dosdevices" / name);
    }
}

fs::path writeScriptedWine(const fs::path& base, const fs::path& prefixTemplate)
{
    const fs::path loaders = base / "usr/lib/wine";
    // The script switches on its first argument. wineboot copies the template's contents into
    // $WINEPREFIX, and the trailing "/." takes hidden entries too. Any other argument falls
    // through, and the script exits 0.
    const std::string wine = "#!/bin/sh\n"
                             "case \"$1\" in\n"
                             "--version) echo 'wine-8.0 (stand-in)' ;;\n"
                             "wineboot) mkdir -p \"$WINEPREFIX/dosdevices\" && cp -R '"
        + prefixTemplate.string()
        + "/.' \"$WINEPREFIX/\" ;;\n"
          "reg) [ \"$2\" = query ] && echo '    (Default)    REG_SZ    C:\\windows\\syswow64\\wmadmod.dll' ;;\n"
          "esac\n"
          "exit 0\n";
    // wine64 and wine share one script, while wineserver only exits 0. Each is made executable.
    for (const auto& [name, text] : {std::pair{"wine64", wine}, std::pair{"wine", wine},
                                     std::pair{"wineserver", std::string("#!/bin/sh\nexit 0\n")}}) {
        write(loaders / name, text);
        fs::permissions(loaders / name, fs::perms(0755));
    }
    // The 32-bit side's ntdll goes in its own library folder, as this layout keeps it.
    write(base / "usr/lib/i386-linux-gnu/wine/i386-windows/ntdll.dll", "MZ stand-in ntdll");
    return loaders / "wine64";
}

void writeStandInWineSides(const fs::path& loader)
{
    // For a loader at X/bin/wine, this gives X/lib/wine.
    const fs::path libraries = loader.parent_path().parent_path() / "lib" / "wine";
    for (const char* side : {"i386-windows", "x86_64-windows"})
        write(libraries / side / "ntdll.dll", "MZ");
}

} // namespace corvanel::test_support
