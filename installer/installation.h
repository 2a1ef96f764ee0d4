#pragma once

// One installation root and every place below it, as the layout names them. A plain value:
// cheap to copy, and it never touches the disk.

#include "installer/layout.h"

#include <filesystem>
#include <utility>

namespace corvanel {

class Installation {
public:
    explicit Installation(std::filesystem::path root)
        : root_(std::move(root))
    {
    }

    const std::filesystem::path& root() const { return root_; }

    std::filesystem::path install() const { return root_ / layout::install; }
    std::filesystem::path game() const { return install() / layout::gameFolder; }
    std::filesystem::path prefix() const { return install() / layout::prefixFolder; }
    std::filesystem::path importSource() const { return install() / layout::importSource; }
    std::filesystem::path runtime() const { return root_ / layout::runtime; }
    std::filesystem::path logs() const { return root_ / layout::logs; }
    std::filesystem::path setupLog() const { return logs() / layout::setupLog; }
    std::filesystem::path gameLog() const { return logs() / layout::gameLog; }
    std::filesystem::path downloads() const { return root_ / layout::downloads; }
    std::filesystem::path audioImport() const { return root_ / layout::audioImport; }
    std::filesystem::path saves() const { return root_ / layout::saves; }
    std::filesystem::path record() const { return root_ / layout::record; }
    std::filesystem::path lockFile() const { return root_ / layout::lock; }
    std::filesystem::path gameSettings() const { return root_ / layout::gameSettings; }
    std::filesystem::path playTime() const { return root_ / layout::playTime; }
    std::filesystem::path gameConfiguration() const { return game() / layout::gameConfiguration; }

    /// The verified decoder kept for repairs.
    std::filesystem::path keptDecoder() const { return audioImport() / layout::keptDecoder; }
    /// The decoder as the prefix holds it.
    std::filesystem::path prefixDecoder() const { return prefix() / layout::prefixDecoder; }
    /// The Wine loader of the runtime unpacked below the root.
    std::filesystem::path bundledWine() const { return runtime() / layout::runtimeBundle / layout::bundledWine; }
    /// The game's own DirectX installer, inside the installed game.
    std::filesystem::path directxInstaller() const { return game() / layout::directxInstaller; }

private:
    std::filesystem::path root_;
};

} // namespace corvanel
