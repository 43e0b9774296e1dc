#pragma once
// The steps or schedules of every job read whole from msdb, grouped by job:
// one read answers the lists of all jobs until something changes.

#include <functional>
#include <string>
#include <string_view>

#include "ormo/catalog.h"

namespace tessaro::ormo::agent {

/// The rows of one job's list (steps or schedules), in the order read; Key
/// is the job's name as msdb has it.
template <class T>
using JobList = catalog::Group<T>;

/// The list of the named job into dest: from the handle's snapshot named
/// catalog of every job's list, read in msdb with all (the query of the
/// rows of every job, each naming its job in Job), or else by by_name. True
/// when the job has rows, false when it has none.
template <class T>
base::Result<bool> GetJobList(const Server& server, std::string_view catalog, std::string_view job,
                              const std::string& all, JobList<T>& dest,
                              const std::function<base::Result<bool>(JobList<T>&)>& by_name) {
  return catalog::GetGroupByKey<T>(
      server, catalog, "msdb", std::string(job), dest, [&] { return catalog::SelectAll<T>(server, "msdb", all); },
      [](const T& r) { return r.Job; }, by_name);
}

/// The handle's snapshot of every job's list as GetJobList reads it, looked
/// up by the job's name: its table, when it answers, holds the rows of
/// every job, for what takes more than one job's rows.
template <class T>
SnapshotAnswer<JobList<T>> FindJobLists(const Server& server, std::string_view catalog, std::string_view job,
                                        const std::string& all) {
  return server.FindInSnapshot<JobList<T>>(
      catalog, "msdb", std::string(job),
      [&] {
        return catalog::Grouped<T>([&] { return catalog::SelectAll<T>(server, "msdb", all); },
                                   [](const T& r) { return r.Job; });
      },
      [](const JobList<T>& g) { return g.Key; });
}

}  // namespace tessaro::ormo::agent
