// The line reader of a program's output gives the same lines however the bytes arrive: cut into
// pieces of any sizes, the output yields each of its lines once, in order, without line feeds,
// the last one even when no line feed ends it.
#include "installer/program_output.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the piece sizes; the rest is the output.
    const std::size_t step = data[0] % 17 + 1;
    const std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string> lines;
    corvanel::LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); });
    for (std::size_t at = 0; at < output.size(); at += step * (at % 3 + 1))
        splitter.feed(output.substr(at, step * (at % 3 + 1)));
    splitter.finish();

    std::vector<std::string> expected;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string_view::npos; start = end + 1)
        expected.emplace_back(output.substr(start, end - start));
    if (start < output.size())
        expected.emplace_back(output.substr(start));
    if (lines != expected)
        std::abort();
    return 0;
}
