// Feeds arbitrary text to the offset-table file parser. A table it takes must be one the
// checks take, and give a finite offset within the limits at any frequency.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "measurement/OffsetTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const OffsetTableFile file = ParseOffsetTableFile(std::string(reinterpret_cast<const char*>(data), size));
    if (!file.problem.empty()) {
        if (!file.table.empty()) std::abort();  // a file with a bad line is refused whole
        return 0;
    }
    if (OffsetTableProblem(file.table)) std::abort();
    for (const double frequency : {-1.0, 0.0, 0.5, 10.0, 1000.0, 6000.0, 1e12}) {
        const double offset = OffsetAt(file.table, frequency);
        if (!std::isfinite(offset) || std::fabs(offset) > kLargestOffsetDb) std::abort();
    }
    return 0;
}
