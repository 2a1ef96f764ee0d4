/*
 * Reads a child program's standard output and standard error through two pipes. The read ends are
 * nonblocking and the write ends are handed to the program. The caller creates ProgramPipes, gives
 * the writers to the child, calls closeWriters, then polls the readers and calls drain until both
 * streams close or one goes over its limit. LineSplitter is a separate helper that turns the
 * pieces handed to a sink into whole lines.
 */
#include "installer/program_output.h"

#include "installer/platform.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace corvanel {

namespace {

/// The most one read takes, and so the most handed to a sink at once.
constexpr std::size_t pieceSize = 1 << 16;

/// A pipe whose read end does not block; both ends closed on exec.
std::pair<UniqueFd, UniqueFd> readablePipe()
{
    int ends[2];
    if (!platform::closeOnExecPipe(ends))
        throw std::system_error(errno, std::generic_category(), "Unable to make a pipe for a program's output");
    // Both ends are owned before fcntl, so a throw below closes both.
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    const int flags = ::fcntl(reader.get(), F_GETFL);
    // Only the read end becomes nonblocking; the program's write end keeps its default blocking
    // mode.
    if (flags < 0 || ::fcntl(reader.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "Unable to make a pipe for a program's output");
    return {std::move(reader), std::move(writer)};
}

} // namespace

LineSplitter::LineSplitter(Handler handler)
    : handler_(std::move(handler))
{
}

void LineSplitter::feed(std::string_view bytes)
{
    for (;;) {
        const auto end = bytes.find('\n');
        if (end == std::string_view::npos) {
            pending_.append(bytes);
            return;
        }
        // When no bytes are pending, the line is handed over straight from the input without a
        // copy.
        if (pending_.empty()) {
            handler_(bytes.substr(0, end));
        } else {
            pending_.append(bytes.substr(0, end));
            // Moves the joined line out, leaving pending_ empty for the next line.
            const std::string line = std::exchange(pending_, std::string());
            handler_(line);
        }
        bytes.remove_prefix(end + 1);
    }
}

void LineSplitter::finish()
{
    // A second call hands over nothing.
    if (pending_.empty())
        return;
    const std::string line = std::exchange(pending_, std::string());
    handler_(line);
}

ProgramPipes::ProgramPipes(std::size_t outputLimit, Sink output, std::size_t errorLimit, Sink errors)
{
    auto [outputReader, outputWriter] = readablePipe();
    auto [errorReader, errorWriter] = readablePipe();
    output_ = {std::move(outputReader), outputLimit, std::move(output)};
    errors_ = {std::move(errorReader), errorLimit, std::move(errors)};
    outputWriter_ = std::move(outputWriter);
    errorWriter_ = std::move(errorWriter);
}

void ProgramPipes::closeWriters()
{
    outputWriter_.reset();
    errorWriter_.reset();
}

std::optional<OutputStream> ProgramPipes::drain()
{
    // Output is drained first; if it goes over its limit, errors is not read during this call.
    if (drain(output_))
        return OutputStream::output;
    if (drain(errors_))
        return OutputStream::errors;
    return std::nullopt;
}

bool ProgramPipes::drain(Stream& stream)
{
    char piece[pieceSize];
    while (stream.open) {
        const ssize_t got = ::read(stream.reader.get(), piece, sizeof piece);
        // An interrupted read is retried.
        if (got < 0 && errno == EINTR)
            continue;
        // An empty pipe means nothing more for now; the stream stays open for the next poll.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        // End of file, or any other error, closes the stream, and its reader then reports -1.
        if (got <= 0) {
            stream.open = false;
            return false;
        }
        const auto size = static_cast<std::uintmax_t>(got);
        // With a limit of 100, 90 bytes read so far and 30 bytes arriving, the sink gets 10 bytes
        // and read becomes 120, which is over the limit, so the call returns true.
        const std::uintmax_t room = stream.limit > stream.read ? stream.limit - stream.read : 0;
        if (stream.sink && room > 0)
            stream.sink(std::string_view(piece, static_cast<std::size_t>(std::min(size, room))));
        // Every byte read is counted, including those past the limit, so outputBytes can exceed
        // the limit.
        stream.read += size;
        if (stream.read > stream.limit)
            return true;
    }
    return false;
}

} // namespace corvanel
