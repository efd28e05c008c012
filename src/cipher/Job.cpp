/*
 * Puts into words how a job ended and works out its progress in percent. Job code calls
 * rethrowSettled from a catch block: it settles the output first, then raises the error again with
 * a sentence from whatIsLeft saying what is now on disk. The percentage is integer arithmetic and
 * shares nothing with the messages.
 */
#include "cipher/Job.h"

#include <new>

#include "platform/CodePage.h"
#include "platform/Quoted.h"

namespace kavrel {

std::string whatIsLeft(OutputLeft left, const std::string& output, bool stopped,
                       const std::string& keptAs) {
    const std::string name = quoteName(output);
    switch (left) {
        case OutputLeft::earlierKept:
            return "the earlier " + name + " was kept as it was";
        case OutputLeft::partial:
            return name + (stopped ? " holds what was processed before the stop"
                                   : " holds what was written before the failure");
        case OutputLeft::nothing:
            return "nothing was written under " + name;
        case OutputLeft::asItIs:
            return "what was processed went to " + name;
        case OutputLeft::complete:
            return name + " is complete";
        case OutputLeft::keptAside:
            return "the complete output is kept as " + quoteName(keptAs);
        // An output still open has no sentence: the result is empty.
        case OutputLeft::open:
            break;
    }
    return {};
}

std::string endedEarly(const std::filesystem::path& file, std::uint64_t read, std::uint64_t size) {
    return quoteName(file) + " ended after " + std::to_string(read) + " of its " +
           std::to_string(size) +
           " bytes (its file system gave less than the size it reports, or it was cut while it "
           "was read)";
}

void rethrowSettled(Output& output) {
    // Comes before the rethrow because the new error carries the state that settling leaves.
    const OutputLeft left = output.abandon();
    const std::string shown = systemSpelling(output.path());
    const std::string keptAs = systemSpelling(output.keptAs());
    try {
        // Raises the exception being handled, so this must run inside a catch block; with none in
        // hand the program terminates.
        throw;
    } catch (const JobStopped&) {
        throw JobStopped("stopped; " + whatIsLeft(left, shown, true, keptAs), left, shown);
    } catch (const std::bad_alloc&) {
        // Has to precede the std::exception handler, which would also match std::bad_alloc.
        throw OutOfMemory(
            "there is not enough memory to go on; " + whatIsLeft(left, shown, false, keptAs), left,
            shown);
    } catch (const std::exception& error) {
        throw JobError(std::string(error.what()) + "; " + whatIsLeft(left, shown, false, keptAs),
                       left, shown, keptAs);
    }
}

int percentage(std::uint64_t position, std::uint64_t size) {
    if (size == 0) return 0;
    // Exact arithmetic: the product cannot overflow and ties are recognised exactly.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(position) * 100;
    auto quotient = static_cast<std::uint64_t>(scaled / size);
    const auto remainder = static_cast<std::uint64_t>(scaled % size);
    const unsigned __int128 twice = static_cast<unsigned __int128>(remainder) * 2;
    // Rounds to nearest, ties to even: 1 of 8 (12.5) gives 12, 3 of 8 (37.5) gives 38. So 199 of
    // 200 (99.5) already gives 100.
    if (twice > size || (twice == size && quotient % 2 == 1)) ++quotient;
    return static_cast<int>(quotient);
}

}  // namespace kavrel
