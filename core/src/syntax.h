// Item declarations as the parse steps produce them. Every node borrows the
// input tokens; the input must outlive the declaration.
#pragma once

#include <utility>

#include "list.h"
#include "str.h"
#include "text.h"
#include "tokens.h"

namespace quorvel {

// An outer attribute `# [ path args ]`.
struct Attribute {
  enum class Form { Path, List, NameValue };
  // `#` and the bracket group, as written.
  TokenSlice tokens;
  // The attribute's path (`cfg`, `serde`, `::a::b`).
  TokenSlice path;
  Form form = Form::Path;
  // For Form::List: the delimited group after the path.
  const Token* list = nullptr;
  // For Form::NameValue: the tokens after `=`.
  TokenSlice value;
};

// One field: named (`vis name: Type`) or positional (`vis Type`).
struct Field {
  List<Attribute> attrs;
  TokenSlice vis;               // empty when inherited
  const Token* name = nullptr;  // null for positional fields
  TokenSlice ty;
};

enum class FieldsKind { Named, Unnamed, Unit };

struct Fields {
  FieldsKind kind = FieldsKind::Unit;
  List<Field> list;
};

struct Variant {
  List<Attribute> attrs;
  TokenSlice vis;  // accepted syntactically, as the compiler does
  const Token* name = nullptr;
  Fields fields;
  TokenSlice discriminant;  // the expression after `=`, empty when absent
};

enum class ParamKind { Lifetime, Type, Const };

// One generic parameter.
struct GenericParam {
  ParamKind kind = ParamKind::Type;
  TokenSlice attrs;  // outer attributes as written
  // Lifetime: the apostrophe and the name (two tokens). Type and const: the
  // identifier.
  TokenSlice name;
  // Lifetime and type parameters: the `:` (null when absent) and the bounds
  // as written, possibly empty or ending in `+`.
  const Token* colon = nullptr;
  TokenSlice bounds;
  // Const parameters: `const`, `:` and the type.
  const Token* const_kw = nullptr;
  TokenSlice const_ty;
  // The default after `=`, empty when absent.
  TokenSlice default_value;
};

struct Generics {
  List<GenericParam> params;
  // The predicates of the where clause, each without its comma.
  List<TokenSlice> predicates;
  // `where` and everything after it up to the body, as written; empty when
  // there is no where clause.
  TokenSlice where_clause;
};

enum class ItemKind { Struct, Enum, Union };

struct Item {
  List<Attribute> attrs;
  TokenSlice vis;
  ItemKind kind = ItemKind::Struct;
  const Token* name = nullptr;
  Generics generics;
  Fields fields;           // structs and unions (named)
  List<Variant> variants;  // enums
};

// A result that is either a value or a parse error's text, built only
// through `ok` and `error`.
template <typename T>
class Parsed {
 public:
  static Parsed ok(T value) { return Parsed(std::move(value), {}, true); }
  static Parsed error(Text text) { return Parsed(T{}, std::move(text), false); }
  bool has_value() const { return ok_; }
  const T& value() const { return value_; }
  T& value() { return value_; }
  Str error() const { return error_.view(); }

 private:
  Parsed(T value, Text error, bool ok)
      : value_(std::move(value)), error_(std::move(error)), ok_(ok) {}
  T value_;
  Text error_;
  bool ok_;
};

}  // namespace quorvel
