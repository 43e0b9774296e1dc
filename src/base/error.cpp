/*
 * Builds errors as immutable, shared linked nodes, each holding one link's text, the node it wraps
 * and, for WrapAs, the sentinel it stands for. Message joins the non-empty texts with ": ", and
 * Plain also drops step labels and places repeated by the next link. Is walks the cause chain
 * comparing node identity, so any copy of an Error stays the same sentinel.
 */
#include "base/error.h"

#include <algorithm>
#include <vector>

namespace tessaro::base {

Error Error::New(std::string message) {
  return Error(std::make_shared<const Node>(Node{std::move(message), nullptr, nullptr}));
}

Error New(std::string message) { return Error::New(std::move(message)); }

std::string Error::Message() const {
  std::string out;
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
    // Empty texts, from Wrap with an empty label, keep the chain but add no ": ".
    if (n->text.empty()) continue;
    if (!out.empty()) out += ": ";
    out += n->text;
  }
  return out;
}

namespace {

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The file of a place written "file:line,column", perhaps with an end
// ("-column" or "-line,column"); "" for any other text.
std::string_view placeFile(std::string_view text) {
  // The last colon is taken, so a file name holding colons stays whole: "a:b.x:3,4-5" gives
  // "a:b.x", while a leading colon gives "".
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view at = text.substr(colon + 1), end;
  if (size_t dash = at.find('-'); dash != std::string_view::npos) {
    end = at.substr(dash + 1);
    at = at.substr(0, dash);
    if (size_t comma = end.find(','); comma != std::string_view::npos) {
      if (!digits(end.substr(0, comma))) return {};
      end = end.substr(comma + 1);
    }
    if (!digits(end)) return {};
  }
  size_t comma = at.find(',');
  if (comma == std::string_view::npos || !digits(at.substr(0, comma)) || !digits(at.substr(comma + 1))) return {};
  return text.substr(0, colon);
}

}  // namespace

bool IsLabel(std::string_view text) {
  if (text.empty() || text.front() < 'a' || text.front() > 'z') return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

std::string Error::Plain() const {
  std::vector<std::string_view> links;
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get())
    if (!n->text.empty() && (n->cause == nullptr || !IsLabel(n->text))) links.push_back(n->text);
  std::string out;
  for (size_t i = 0; i < links.size(); ++i) {
    if (i + 1 < links.size()) {
      std::string_view file = placeFile(links[i]), next = links[i + 1];
      // A place is dropped when the next link starts with the same file and a colon: "cfg.x:3,1"
      // followed by "cfg.x:3,7: bad value" leaves only the second.
      if (!file.empty() && next.starts_with(file) && next.substr(file.size()).starts_with(":")) continue;
    }
    if (!out.empty()) out += ": ";
    out += links[i];
  }
  return out;
}

Error Error::Unwrap() const {
  // Unwrapping an empty error gives an empty error.
  if (!node_) return Error();
  return Error(node_->cause);
}

const std::string& Error::Text() const {
  static const std::string empty;
  return node_ ? node_->text : empty;
}

Error Wrap(std::string_view label, const Error& cause) {
  if (!cause) return Error();
  return Error(std::make_shared<const Error::Node>(Error::Node{std::string(label), cause.node_, nullptr}));
}

Error WrapAs(const Error& kind, const Error& cause) {
  if (!cause) return Error();
  // The new node copies kind's text and records kind's node, so Is matches it even though the link
  // itself is a new node.
  return Error(std::make_shared<const Error::Node>(Error::Node{kind.Text(), cause.node_, kind.node_}));
}

bool Is(const Error& err, const Error& target) {
  // An empty target matches only an empty err.
  if (!target) return !err;
  for (const Error::Node* n = err.node_.get(); n != nullptr; n = n->cause.get()) {
    // Matches the target node itself or a WrapAs link standing for it; texts are never compared.
    if (n == target.node_.get() || n->kind == target.node_) return true;
  }
  return false;
}

}  // namespace tessaro::base
