#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace corvanel {

/// The one error whose text reaches users verbatim: complete sentences that end with the
/// user's next step.
class SetupFailure : public std::runtime_error {
public:
    explicit SetupFailure(const std::string& message, std::string cause = {})
        : std::runtime_error(message)
        , cause_(std::move(cause))
    {
    }
    std::string message() const { return what(); }
    /// What went wrong in technical terms, for the setup log (a program's exit status, a
    /// server's answer); empty when the message says all there is.
    const std::string& cause() const { return cause_; }

private:
    std::string cause_;
};

/// The user-facing description of any error that travels up from the installer.
std::string describe(const std::exception& error);

/// The technical cause of any error, as the setup log gives it before the description: a
/// SetupFailure's cause, a system error's own text with its errno; empty when there is none.
std::string technicalCause(const std::exception& error);

} // namespace corvanel
