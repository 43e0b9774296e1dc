#pragma once
// Text and time helpers of the Agent job step, schedule and job block
// handlers: the normal form of a step command or job description, and the
// start-time offset a name picks within a jitter.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro::vorn {

/// The command with CR LF and lone CR made LF, the common margin of blanks
/// and tabs removed (a line of only blanks and tabs becomes empty; a tab and
/// a blank are different characters), and every line ending CR LF. A text
/// without line breaks and without leading blanks comes back unchanged.
std::string fixCommand(std::string_view text);

/// The 64-bit FNV-1a hash of the bytes of text.
std::uint64_t fnv1a64(std::string_view text);

/// A whole number of seconds from 0 to S-1, S being the jitter's whole
/// seconds (the fraction dropped): the FNV-1a hash of name modulo S. The
/// same name gives the same offset on every run; S of 0 gives 0.
std::chrono::seconds calcJitter(std::string_view name, std::chrono::nanoseconds jitter);

}  // namespace tessaro::vorn
