#pragma once
// The resource a job block parses into (vorn/config/job_block.h): a whole SQL
// Server Agent job with its steps and schedules, described as a type of its
// own. Its reading is the block; its handler compares the job the block
// builds with the job on the server and recreates it when they differ.

#include <string_view>

namespace tessaro::vorn {

struct TypeDescription;

/// The type of a job block's resource, which no resource block may name.
inline constexpr std::string_view kJobBlockType = "meta";

/// The description of a job block's resource.
TypeDescription jobBlockType();

}  // namespace tessaro::vorn
