#pragma once

#include <filesystem>

namespace corvanel {

/// The graphics libraries the game loads natively, each with the cabinet of the bundled
/// DirectX redistributable that carries it. Names keep their letter case: they are archive
/// members and file names alike.
struct GraphicsLibrary {
    const char* cabinet;
    const char* library;
};

inline constexpr GraphicsLibrary graphicsLibraries[] = {
    {"OCT2006_d3dx9_31_x86.cab", "d3dx9_31.dll"},
    {"Jun2010_d3dx9_43_x86.cab", "d3dx9_43.dll"},
    {"Jun2010_D3DCompiler_43_x86.cab", "D3DCompiler_43.dll"},
};

/// What stands at the place of a graphics library in the game folder. The installed-state test
/// counts only `Whole`; the graphics stage replaces what is `Missing` or `Damaged` and leaves a
/// folder, which is the user's.
enum class LibraryState {
    Whole, ///< a regular file of its own (not a link) with content
    Missing, ///< nothing at all
    Damaged, ///< anything else but a folder: an empty file, a link, a pipe, a device
    Folder,
};

LibraryState graphicsLibraryState(const std::filesystem::path& file) noexcept;

} // namespace corvanel
