#pragma once
// The run's private temporary folder, "tessaro-tds-XXXXXX" in the temporary
// folder, and the removal of those that runs killed before they could
// remove their own. A folder belongs to a live run while the run holds the
// lock on the folder's file "lock": the kernel drops it when the process
// ends, however it ends, so a pid that came back to life in another process
// never makes a folder look owned.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::ormo::lake {

/// A run folder made by this process, with the descriptor that holds its
/// lock for as long as the process lives.
struct RunFolder {
  std::string dir;
  int lock_fd = -1;
};

/// The temporary folder: TMPDIR when it is an absolute path, else /tmp.
std::string TempRoot();

/// Makes a new 0700 run folder under root and takes its lock. The lock
/// file is locked under another name and renamed into place, so that no
/// other run ever finds "lock" unlocked while its owner lives; it holds
/// the owner's pid, for a reader. Fails when the folder or the lock cannot
/// be made (nothing is left behind then).
base::Result<RunFolder> MakeRunFolder(std::string_view root);

/// Removes, under root, every folder of exactly the run folder's shape that
/// belongs to this user, is 0700, and whose "lock" exists and is not held:
/// its run has ended. A folder without a lock file (one being made, or made
/// by an older build) is left alone, as is anything else. Returns how many
/// were removed; failures leave the folder and go unreported.
int RemoveEndedRunFolders(std::string_view root);

/// Removes the folder of this process (at its exit).
void RemoveRunFolder(const RunFolder& folder);

}  // namespace tessaro::ormo::lake
