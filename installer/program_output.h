#pragma once

// Reading what a running program prints: its standard output and standard error, each through
// a pipe of its own, taken as it comes in bounded pieces and split into lines.

#include "installer/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

/// Splits bytes that arrive in pieces of any size into lines. It holds at most the one line
/// not yet ended, so the bytes a caller lets through bound its memory.
class LineSplitter {
public:
    using Handler = std::function<void(std::string_view line)>;

    explicit LineSplitter(Handler handler);
    /// Hands each line that `bytes` ends to the handler, without its line feed.
    void feed(std::string_view bytes);
    /// Hands over the last line when the output did not end it with a line feed.
    void finish();

private:
    Handler handler_;
    std::string pending_;
};

/// One of a program's two output streams.
enum class OutputStream { output, errors };

/// The pipes a program writes its standard output and standard error into, and the reading of
/// them. Each stream is read up to its limit and no further: past it, drain() says which one
/// went over, and the caller ends the program. Reading never blocks.
class ProgramPipes {
public:
    using Sink = std::function<void(std::string_view bytes)>;

    /// Raises std::system_error when the pipes cannot be made.
    ProgramPipes(std::size_t outputLimit, Sink output, std::size_t errorLimit, Sink errors);

    int outputWriter() const { return outputWriter_.get(); }
    int errorWriter() const { return errorWriter_.get(); }
    /// Drops this process's write ends once the program holds its own, so that the reading sees
    /// the end of a stream when the program and all it started have closed theirs.
    void closeWriters();

    /// The read end of a stream still open, or -1 once it ended (for poll, which skips -1).
    int outputReader() const { return output_.open ? output_.reader.get() : -1; }
    int errorReader() const { return errors_.open ? errors_.reader.get() : -1; }

    /// Reads whatever waits in both pipes and hands it to the sinks. Returns the stream that
    /// went past its limit, if one did; what lies beyond the limit is not handed on.
    std::optional<OutputStream> drain();

    /// The bytes of standard output read so far.
    std::uintmax_t outputBytes() const { return output_.read; }

private:
    struct Stream {
        UniqueFd reader;
        std::size_t limit;
        Sink sink;
        std::uintmax_t read = 0;
        bool open = true;
    };
    /// Reads one stream until it has nothing more for now; true when it went past its limit.
    static bool drain(Stream& stream);

    Stream output_;
    Stream errors_;
    UniqueFd outputWriter_;
    UniqueFd errorWriter_;
};

} // namespace corvanel
