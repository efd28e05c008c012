#include "cipher/Job.h"

namespace kavrel {

int percentage(std::uint64_t position, std::uint64_t size) {
    if (size == 0) return 0;
    // Exact arithmetic: the product cannot overflow and ties are recognised exactly.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(position) * 100;
    auto quotient = static_cast<std::uint64_t>(scaled / size);
    const auto remainder = static_cast<std::uint64_t>(scaled % size);
    const unsigned __int128 twice = static_cast<unsigned __int128>(remainder) * 2;
    if (twice > size || (twice == size && quotient % 2 == 1)) ++quotient;
    return static_cast<int>(quotient);
}

}  // namespace kavrel
