/*
 * Copies a text between delimiters in one pass, doubling each close character; texts holding NUL
 * are refused.
 */
#include "conhelm/enclose.h"

#include <algorithm>

namespace tessaro::conhelm {

const base::Error ErrNULInText = base::New("text holds a NUL character");

base::Result<std::string> Enclose(std::string_view open, std::string_view text, char close) {
  if (text.find('\0') != std::string_view::npos) return base::Fail(ErrNULInText);
  std::string out;
  // Exact size: "[", "a]b", ']' gives 1+3+1+1 = 6 for "[a]]b]".
  out.reserve(open.size() + text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), close)) + 1);
  out += open;
  for (char c : text) {
    out += c;
    if (c == close) out += close;
  }
  out += close;
  return out;
}

}  // namespace tessaro::conhelm
