/*
 * Turns any exception that reaches the top of the installer into a sentence for the user and a
 * cause for the setup log. A SetupFailure gives its own message. A filesystem_error is rebuilt
 * from the text its thrower passed, its paths and the system's reason. Any other system error gets
 * its what() as a sentence, and any other exception gives what() as it is.
 */
#include "installer/setup_failure.h"

#include "installer/display_text.h"

#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace corvanel {

namespace {

// Capitalises the first byte, cast through unsigned char so a byte above 127 never reaches toupper
// as a negative value, and adds a full stop unless one ends the text; an empty string comes back
// empty.
std::string sentence(std::string text)
{
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

/// The message the code passed to the error, without the decoration that the standard library
/// adds to what() ("filesystem error: ", the paths, the system's message).
std::string whatArgument(const std::system_error& error, std::string_view decorationStart)
{
    std::string_view text = error.what();
    const std::string_view prefix = "filesystem error: ";
    if (text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    // An empty decorationStart never matches, so nothing is cut at it. A what() that is only the
    // system's message means the thrower passed no text, so the result is then empty.
    const auto at = decorationStart.empty() ? std::string_view::npos : text.find(decorationStart);
    if (at != std::string_view::npos)
        return std::string(text.substr(0, at));
    return text == error.code().message() ? std::string() : std::string(text);
}

std::string describeFileError(const std::filesystem::filesystem_error& error)
{
    const std::string reason = error.code().message();
    // The reason after ": " marks where the decoration begins. For example, with reason
    // "Permission denied", only the thrower's text before it, say "Unable to remove", is kept as
    // the action.
    const std::string action = whatArgument(error, ": " + reason);
    const std::string first = error.path1().empty() ? std::string() : shownPath(error.path1());
    const std::string second = error.path2().empty() ? std::string() : shownPath(error.path2());
    // With no action text the sentence is the reason, followed by the first path when there is
    // one.
    if (action.empty())
        return sentence(first.empty() ? reason : reason + ": " + first);
    // For example, action "Unable to rename" with two paths A and B gives "Unable to rename A to
    // B: No space left on device."
    std::string text = action;
    if (!first.empty())
        text += " " + first;
    if (!second.empty())
        text += " to " + second;
    return sentence(text + ": " + reason);
}

} // namespace

std::string describe(const std::exception& error)
{
    // The order matters: SetupFailure is a runtime_error and filesystem_error is a system_error,
    // so each more specific type is tested before the general one.
    if (const auto* failure = dynamic_cast<const SetupFailure*>(&error))
        return failure->message();
    if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return describeFileError(*fileError);
    if (const auto* systemError = dynamic_cast<const std::system_error*>(&error))
        return sentence(systemError->what());
    return error.what();
}

std::string technicalCause(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const SetupFailure*>(&error))
        return failure->cause();
    // A filesystem_error also lands here, and the errno-style code value follows its full what().
    if (const auto* systemError = dynamic_cast<const std::system_error*>(&error))
        return std::string(systemError->what()) + " (errno " + std::to_string(systemError->code().value()) + ")";
    return error.what();
}

} // namespace corvanel
