#include "pkg/result/csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/csv.h"
#include "base/format.h"

namespace tessaro::result {

std::string CSVText(const std::vector<std::string>& header, const std::vector<TextRow>& rows) {
  std::vector<base::CSVRecord> records;
  records.reserve(rows.size() + 1);
  records.push_back(header);
  records.insert(records.end(), rows.begin(), rows.end());
  // The shared writer ends lines in LF and keeps quoted line breaks as
  // they are. Outside quotes no field holds CR or LF, so dropping every CR
  // and writing every LF as CR LF gives records ended by CR LF and quoted
  // fields with CR dropped and LF written CR LF.
  std::string lf = base::WriteCSV(records);
  std::string out;
  out.reserve(lf.size() + lf.size() / 8);
  for (char c : lf) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

base::Error ArrayToCSV(const std::string& file, const std::vector<std::string>& header,
                       const std::vector<TextRow>& rows) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return base::Errorf("open %s: %s", file, std::strerror(errno));
  std::FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    base::Error err = base::Errorf("open %s: %s", file, std::strerror(errno));
    ::close(fd);
    return err;
  }
  std::string text = CSVText(header, rows);
  base::Error err;
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size())
    err = base::Errorf("write %s: %s", file, std::strerror(errno));
  // Closing writes out what is still buffered; its failure counts too.
  if (std::fclose(f) != 0 && !err) err = base::Errorf("write %s: %s", file, std::strerror(errno));
  return err;
}

}  // namespace tessaro::result
