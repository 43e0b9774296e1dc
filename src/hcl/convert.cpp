/*
 * Describes values by type and converts them to a target type. TypeOf derives a type from a value,
 * Type::Name renders it, and Convert recurses through collections, using unify to settle an open
 * element type before converting each element. Errors are wrapped with the element index or
 * attribute name at each level, so a nested failure reads as a path.
 */
#include "hcl/convert.h"

#include "base/format.h"

namespace tessaro::hcl {

std::string Type::Name() const {
  switch (kind) {
    case Kind::Any: return "any";
    case Kind::Bool: return "bool";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    // elems[0] must exist; the List and Map factories always supply it.
    case Kind::List: return "list(" + elems[0].Name() + ")";
    case Kind::Map: return "map(" + elems[0].Name() + ")";
    case Kind::Tuple: {
      std::string s = "tuple([";
      // A tuple of number and string gives "tuple([number,string])".
      for (size_t i = 0; i < elems.size(); ++i) s += (i ? "," : "") + elems[i].Name();
      return s + "])";
    }
    case Kind::Object: {
      std::string s = "object({";
      // keys and elems run in parallel, one key per element.
      for (size_t i = 0; i < elems.size(); ++i) s += (i ? "," : "") + keys[i] + "=" + elems[i].Name();
      return s + "})";
    }
  }
  return "any";
}

Type TypeOf(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return Type::Any();
    case Kind::Bool: return Type::Bool();
    case Kind::Number: return Type::Number();
    case Kind::String: return Type::String();
    // The element type comes from the first element only; an empty list gives list(any).
    case Kind::List: return Type::List(v.Length() ? TypeOf(v.Elements()[0]) : Type::Any());
    case Kind::Map: return Type::Map(v.Length() ? TypeOf(v.Elements()[0]) : Type::Any());
    case Kind::Tuple:
    case Kind::Object: {
      // Each element's type is kept, in the order of Elements(), beside v.Keys().
      Type t{v.kind() == Kind::Tuple ? Type::Kind::Tuple : Type::Kind::Object, {}, v.Keys()};
      for (const auto& e : v.Elements()) t.elems.push_back(TypeOf(e));
      return t;
    }
  }
  return Type::Any();
}

namespace {

base::Error required(const Type& t) {
  switch (t.kind) {
    case Type::Kind::Bool: return base::New("a bool is required");
    case Type::Kind::Number: return base::New("a number is required");
    case Type::Kind::String: return base::New("a string is required");
    case Type::Kind::List: return base::New("a list is required");
    case Type::Kind::Map: return base::New("a map is required");
    case Type::Kind::Tuple: return base::New("a tuple is required");
    case Type::Kind::Object: return base::New("an object is required");
    case Type::Kind::Any: break;
  }
  return base::New("a value is required");
}

// The common element type of a sequence or mapping converted to a list or
// map of any: the type of all elements when they agree, string when they
// mix strings with numbers and bools.
base::Result<Type> unify(const std::vector<Value>& elems) {
  // common stays Any when every element is null or there are none.
  Type common;
  bool first = true;
  bool mixed = false;
  for (const auto& e : elems) {
    // Nulls convert to any type, so they do not count toward the common type.
    if (e.IsNull()) continue;
    Type t = TypeOf(e);
    if (first) {
      common = t;
      first = false;
    } else if (!(t == common)) {
      mixed = true;
    }
  }
  // [1, 2] gives number; [1, "a"] is mixed and, holding no collections, gives string, so 1 becomes
  // "1".
  if (!mixed) return common;
  for (const auto& e : elems) {
    // A mixed set holding a collection cannot fall back to string, since collections do not
    // convert to it.
    if (e.IsCollection()) return base::Fail(base::New("all elements must have the same type"));
  }
  return Type::String();
}

// The element type of a list or map target, unified from v's elements when
// the target leaves it open.
base::Result<Type> elementType(const Type& t, const Value& v) {
  // A fixed element type wins; only list(any) or map(any) looks at the values.
  if (t.elems[0].kind != Type::Kind::Any) return t.elems[0];
  return unify(v.Elements());
}

}  // namespace

base::Result<Value> Convert(const Value& v, const Type& t) {
  // Null passes through unchanged for every target, and any accepts every value as it is.
  if (v.IsNull() || t.kind == Type::Kind::Any) return v;
  switch (t.kind) {
    // Not reached: any returns above.
    case Type::Kind::Any: return v;
    case Type::Kind::String:
      if (v.kind() == Kind::String) return v;
      // The number's own String form is used, so the text follows Number's formatting.
      if (v.kind() == Kind::Number) return Value::String(v.AsNumber().String());
      if (v.kind() == Kind::Bool) return Value::String(v.AsBool() ? "true" : "false");
      return base::Fail(required(t));
    case Type::Kind::Number:
      if (v.kind() == Kind::Number) return v;
      if (v.kind() == Kind::String) {
        // A string that Number::Parse rejects falls through to the error.
        if (auto n = Number::Parse(v.AsString())) return Value::Num(*n);
      }
      return base::Fail(required(t));
    case Type::Kind::Bool:
      if (v.kind() == Kind::Bool) return v;
      // Only these exact spellings convert; "True" or "1" fails.
      if (v.kind() == Kind::String && (v.AsString() == "true" || v.AsString() == "false")) {
        return Value::Bool(v.AsString() == "true");
      }
      return base::Fail(required(t));
    case Type::Kind::List: {
      if (!v.IsSequence()) return base::Fail(required(t));
      auto elem = elementType(t, v);
      if (!elem) return base::Fail(elem.error());
      std::vector<Value> out;
      out.reserve(v.Length());
      for (size_t i = 0; i < v.Length(); ++i) {
        auto e = Convert(v.Elements()[i], *elem);
        // Failing at index 1 reads "element 1: a string is required".
        if (!e) return base::Fail(base::Wrap(base::Sprintf("element %d", i), e.error()));
        out.push_back(std::move(*e));
      }
      return Value::List(std::move(out));
    }
    case Type::Kind::Map: {
      if (!v.IsMapping()) return base::Fail(required(t));
      auto elem = elementType(t, v);
      if (!elem) return base::Fail(elem.error());
      std::map<std::string, Value> out;
      for (size_t i = 0; i < v.Length(); ++i) {
        auto e = Convert(v.Elements()[i], *elem);
        // Map failures name the key instead of the index.
        if (!e) return base::Fail(base::Wrap(base::Sprintf("element %q", v.Keys()[i]), e.error()));
        out.emplace(v.Keys()[i], std::move(*e));
      }
      return Value::Map(std::move(out));
    }
    case Type::Kind::Tuple: {
      if (!v.IsSequence()) return base::Fail(required(t));
      // The length must match exactly; extra or missing elements fail before any element is
      // converted.
      if (v.Length() != t.elems.size()) {
        return base::Fail(base::Errorf("a tuple of %d elements is required", t.elems.size()));
      }
      std::vector<Value> out;
      for (size_t i = 0; i < v.Length(); ++i) {
        auto e = Convert(v.Elements()[i], t.elems[i]);
        if (!e) return base::Fail(base::Wrap(base::Sprintf("element %d", i), e.error()));
        out.push_back(std::move(*e));
      }
      return Value::Tuple(std::move(out));
    }
    case Type::Kind::Object: {
      if (!v.IsMapping()) return base::Fail(required(t));
      std::map<std::string, Value> out;
      // Every key of the target must be present, though a null value under that key still
      // converts.
      for (size_t i = 0; i < t.keys.size(); ++i) {
        const Value* e = v.Get(t.keys[i]);
        if (!e) return base::Fail(base::Errorf("attribute %q is required", t.keys[i]));
        auto c = Convert(*e, t.elems[i]);
        if (!c) return base::Fail(base::Wrap(base::Sprintf("attribute %q", t.keys[i]), c.error()));
        out.emplace(t.keys[i], std::move(*c));
      }
      // Any key of v outside the target is then refused, so the result holds exactly t's keys.
      for (const auto& k : v.Keys()) {
        if (!out.contains(k)) return base::Fail(base::Errorf("unsupported attribute %q", k));
      }
      return Value::Object(std::move(out));
    }
  }
  // Not reached for a valid kind; v is returned unchanged.
  return v;
}

}  // namespace tessaro::hcl
