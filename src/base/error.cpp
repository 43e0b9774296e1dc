#include "base/error.h"

namespace tessaro::base {

Error Error::New(std::string message) {
  return Error(std::make_shared<const Node>(Node{std::move(message), nullptr, nullptr}));
}

Error New(std::string message) { return Error::New(std::move(message)); }

std::string Error::Message() const {
  std::string out;
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
    if (n->text.empty()) continue;
    if (!out.empty()) out += ": ";
    out += n->text;
  }
  return out;
}

Error Error::Unwrap() const {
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
  return Error(std::make_shared<const Error::Node>(Error::Node{kind.Text(), cause.node_, kind.node_}));
}

bool Is(const Error& err, const Error& target) {
  if (!target) return !err;
  for (const Error::Node* n = err.node_.get(); n != nullptr; n = n->cause.get()) {
    if (n == target.node_.get() || n->kind == target.node_) return true;
  }
  return false;
}

}  // namespace tessaro::base
