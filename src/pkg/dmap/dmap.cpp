/*
 * Keeps the domain map in memory as a vector of entries and an index from target name to position.
 * Open makes sure the folder and file exist before read fills both, and Flush writes the whole
 * vector back. In between, Set, Get and GetDomain take the mutex and reach entries through get
 * without touching the file.
 */
#include "pkg/dmap/dmap.h"

#include "base/format.h"
#include "base/path.h"
#include "base/utf8.h"
#include "log/log.h"

namespace tessaro::dmap {
namespace {

constexpr const char* kStateDir = "state";
constexpr const char* kFileName = "domain_map.ndjson";

}  // namespace

// A prefix "lab" gives the path state/lab.domain_map.ndjson.
DomainMap::DomainMap(base::FS& fs, std::string prefix)
    : fs_(&fs),
      prefix_(std::move(prefix)),
      path_(base::JoinPath(kStateDir, prefix_.empty() ? std::string(kFileName)
                                                      : base::Sprintf("%s.%s", prefix_, kFileName))) {}

base::Result<std::unique_ptr<DomainMap>> Open(base::FS& fs, std::string_view prefix) {
  auto m = std::make_unique<DomainMap>(fs, std::string(prefix));
  auto dirExists = fs.Exists(kStateDir);
  if (!dirExists) return base::Fail(base::Wrap("dm.fs.stat", dirExists.error()));
  if (!*dirExists) {
    log::Tracef("dmap: open: mkdir: %s", kStateDir);
    if (base::Error err = fs.MkdirAll(kStateDir, 0700)) return base::Fail(base::Wrap("dm.fs.mkdirall", err));
  }
  auto fileExists = fs.Exists(m->path_);
  if (!fileExists) return base::Fail(base::Wrap("file exists", fileExists.error()));
  if (!*fileExists) {
    log::Tracef("dmap: open: write: %s", m->path_);
    // An empty file is created so the read below succeeds on a first run with no entries.
    if (base::Error err = fs.WriteFile(m->path_, "", 0600)) return base::Fail(base::Wrap("writefile", err));
  }
  if (base::Error err = m->read()) return base::Fail(base::Wrap("dm.read", err));
  return m;
}

// Failures of read and write name the file, so a damaged map is found.
base::Error DomainMap::read() {
  entries_.clear();
  index_.clear();
  auto text = fs_->ReadFile(path_);
  if (!text) return base::Wrap(path_, base::Wrap("open", text.error()));
  std::string_view rest = *text;
  // number counts every line, empty ones too, so errors name the line as an editor shows it.
  for (int number = 1; !rest.empty(); ++number) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // Without a final newline the last line takes the rest of the text.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    auto entry = DecodeServer(line);
    if (!entry)
      return base::Wrap(path_, base::Wrap("json.unmarshal", base::Wrap(base::Sprintf("line %d", number), entry.error())));
    entries_.push_back(std::move(*entry));
    // A target stored twice keeps both entries, but the index points at the later one.
    index_[entries_.back().Target] = entries_.size() - 1;
  }
  return {};
}

base::Error DomainMap::write() const {
  // Making the folder again keeps a folder removed after Open from failing the write.
  if (base::Error err = fs_->MkdirAll(kStateDir, 0700)) return base::Wrap(path_, base::Wrap("dm.fs.mkdirall", err));
  std::string data;
  for (const auto& s : entries_) {
    data += EncodeServer(s);
    // CR LF line ends; read strips the CR again.
    data += "\r\n";
  }
  if (base::Error err = fs_->WriteFile(path_, data, 0600)) return base::Wrap(path_, base::Wrap("dm.fs.writefile", err));
  return {};
}

// Callers must hold mu_; the query is lower-cased to match the keys Set stores.
const Server* DomainMap::get(std::string_view target) const {
  auto it = index_.find(base::Lower(target));
  return it == index_.end() ? nullptr : &entries_[it->second];
}

void DomainMap::Set(std::string_view target, const Server& description) {
  std::lock_guard<std::mutex> g(mu_);
  Server next{base::Lower(target), base::Upper(description.Computer), base::Upper(description.Instance),
              base::Upper(description.Domain), description.AzureDB};
  auto it = index_.find(next.Target);
  if (it == index_.end()) {
    entries_.push_back(std::move(next));
    index_[entries_.back().Target] = entries_.size() - 1;
    return;
  }
  Server& known = entries_[it->second];
  if (known.Domain != next.Domain || known.Computer != next.Computer || known.Instance != next.Instance ||
      known.AzureDB != next.AzureDB) {
    // The entry is replaced at its position, so the index stays valid; the change reaches the file
    // only at Flush.
    known = std::move(next);
  }
}

std::optional<Server> DomainMap::Get(std::string_view target) const {
  std::lock_guard<std::mutex> g(mu_);
  const Server* s = get(target);
  if (s == nullptr) return std::nullopt;
  // The entry is returned as a copy, so it stays valid after the lock is released.
  return *s;
}

std::optional<std::string> DomainMap::GetDomain(std::string_view target) const {
  std::lock_guard<std::mutex> g(mu_);
  const Server* s = get(target);
  if (s == nullptr) return std::nullopt;
  return s->Domain;
}

base::Error DomainMap::Flush() {
  std::lock_guard<std::mutex> g(mu_);
  return write();
}

}  // namespace tessaro::dmap
