/*
 * Translates between a record's JSON and the flat FIELD=VALUE words of the command line.
 * leavesOf() walks a type code into its leaves and gives each the shortest name that is still
 * unique, and the other functions build on that list. recordLine() prints with those names, and
 * assignFields() accepts them, or any longer tail of the path, to build nested JSON. Bad input
 * ends in a RecordError.
 */
#include "record_fields.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rtc_ctl {

namespace {

const char* kTimeId = "IDL:RTC/Time:1.0";

// A field together with the type kind that decides how its value is printed and parsed.
struct Leaf {
  Field field;
  CORBA::TCKind kind = CORBA::tk_null;
};

std::string kindName(CORBA::TypeCode_ptr tc) {
  switch (tc->kind()) {
    case CORBA::tk_short:
      return "short";
    case CORBA::tk_ushort:
      return "unsigned short";
    case CORBA::tk_long:
      return "long";
    case CORBA::tk_ulong:
      return "unsigned long";
    case CORBA::tk_longlong:
      return "long long";
    case CORBA::tk_ulonglong:
      return "unsigned long long";
    case CORBA::tk_float:
      return "float";
    case CORBA::tk_double:
      return "double";
    case CORBA::tk_boolean:
      return "boolean";
    case CORBA::tk_char:
      return "char";
    case CORBA::tk_octet:
      return "octet";
    case CORBA::tk_string:
      return "string";
    case CORBA::tk_enum:
      return std::string("enum ") + tc->name();
    case CORBA::tk_sequence:
      return "sequence, as JSON";
    case CORBA::tk_array:
      return "array, as JSON";
    default:
      return "not supported";
  }
}

// Goes down through structs only; a sequence or an array is one leaf, whatever it holds. `stamp`
// passes to everything below a time struct, so its members are marked as well.
void collect(CORBA::TypeCode_ptr declared, const std::string& path, bool stamp, std::vector<Leaf>& out) {
  // Aliases are resolved first, or a struct behind a typedef would be taken for a leaf.
  CORBA::TypeCode_var tc = unaliased(declared);
  if (tc->kind() == CORBA::tk_struct) {
    stamp = stamp || std::string(tc->id()) == kTimeId;
    for (CORBA::ULong i = 0; i < tc->member_count(); ++i) {
      CORBA::TypeCode_var member = tc->member_type(i);
      collect(member.in(), path.empty() ? tc->member_name(i) : path + "." + tc->member_name(i), stamp, out);
    }
    return;
  }
  Leaf leaf;
  leaf.field.path = path;
  leaf.field.type = kindName(tc.in());
  leaf.field.stamp = stamp;
  leaf.kind = tc->kind();
  out.push_back(leaf);
}

// True when `path` ends in `tail` at a member boundary.
bool endsWith(const std::string& path, const std::string& tail) {
  if (tail.size() > path.size()) return false;
  if (path.compare(path.size() - tail.size(), tail.size(), tail) != 0) return false;
  // "data.max" does not end in "x", because the character before it is no dot; "pos.x" does.
  return tail.size() == path.size() || path[path.size() - tail.size() - 1] == '.';
}

// With pos.x, vel.x and id in a type, the names become "pos.x", "vel.x" and "id": "x" alone would
// fit two leaves.
std::vector<Leaf> leavesOf(CORBA::TypeCode_ptr type) {
  std::vector<Leaf> leaves;
  collect(type, "", false, leaves);
  for (auto& leaf : leaves) {
    const std::string& path = leaf.field.path;
    // Tails from the shortest: the last member, then one more, ...
    for (auto dot = path.rfind('.');; dot = dot == 0 ? std::string::npos : path.rfind('.', dot - 1)) {
      const std::string tail = dot == std::string::npos ? path : path.substr(dot + 1);
      int sharing = 0;
      for (const auto& other : leaves) sharing += endsWith(other.field.path, tail) ? 1 : 0;
      // The whole path is taken when no tail is unique, which also ends the loop.
      if (sharing == 1 || dot == std::string::npos) {
        leaf.field.name = tail;
        break;
      }
    }
  }
  return leaves;
}

// Follows the dotted path through nested objects. The result points into `record` and is valid
// only as long as that is; a missing member gives null.
const Json* at(const Json& record, const std::string& path) {
  const Json* v = &record;
  std::size_t start = 0;
  for (;;) {
    const auto dot = path.find('.', start);
    const std::string member = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!v->is_object() || !v->contains(member)) return nullptr;
    v = &(*v)[member];
    if (dot == std::string::npos) return v;
    start = dot + 1;
  }
}

std::string numberText(double x, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, x);
  return text;
}

std::string valueText(const Leaf& leaf, const Json& v) {
  switch (leaf.kind) {
    case CORBA::tk_double:
      return v.is_number() ? numberText(v.get<double>(), 10) : jsonLine(v);
    // Seven digits hide the noise of widening a float: 0.1 would show as 0.1000000015 with the ten
    // used for doubles. A value that is no number, such as the null for NaN, is printed as JSON.
    case CORBA::tk_float:
      return v.is_number() ? numberText(v.get<double>(), 7) : jsonLine(v);
    case CORBA::tk_char: {
      const std::string c = v.get<std::string>();
      // A space, a control character or DEL would be lost in the line, so a space is shown as
      // \x20.
      if (c.size() != 1 || (c[0] > ' ' && c[0] != 0x7F)) return c;
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c[0])));
      return escaped;
    }
    case CORBA::tk_string: {
      const std::string s = v.get<std::string>();
      // Quoted where the bare text would not read back as one word.
      if (s.empty() || s.find_first_of(" \t\n\"=\\") != std::string::npos) return jsonLine(v);
      return s;
    }
    default:
      return v.is_string() ? v.get<std::string>() : jsonLine(v);
  }
}

// One FIELD=VALUE's value as the JSON its leaf takes.
Json parseValue(const Leaf& leaf, const std::string& text, bool force) {
  const std::string bad = "bad value '" + text + "' of " + leaf.field.name + " (" + leaf.field.type + ")";
  switch (leaf.kind) {
    case CORBA::tk_short:
    case CORBA::tk_long:
    case CORBA::tk_longlong: {
      char* end = nullptr;
      // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
      // otherwise refuse a good number.
      errno = 0;
      const long long n = std::strtoll(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || errno == ERANGE) throw RecordError(bad);
      return n;
    }
    case CORBA::tk_ushort:
    case CORBA::tk_ulong:
    case CORBA::tk_ulonglong:
    case CORBA::tk_octet: {
      char* end = nullptr;
      errno = 0;
      const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
      // The minus sign is refused by hand because strtoull accepts it and wraps round: "-1" would
      // become the largest value.
      if (text.empty() || text[0] == '-' || *end != '\0' || errno == ERANGE) throw RecordError(bad);
      return n;
    }
    case CORBA::tk_float:
    case CORBA::tk_double: {
      char* end = nullptr;
      const double x = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0') throw RecordError(bad);
      // Not-a-number and infinities are values a sender rarely means.
      const double most = leaf.kind == CORBA::tk_float ? FLT_MAX : DBL_MAX;
      // Written as a negated comparison so that NaN, which compares false with everything, is
      // caught too. 1e39 is too large for a float but fits a double.
      if (!force && !(std::fabs(x) <= most))
        throw RecordError(bad + ": out of its range (--force writes it all the same)");
      if (std::isnan(x)) return nullptr;  // null is NaN in a record's JSON
      return x;
    }
    case CORBA::tk_boolean:
      if (text == "true" || text == "1") return true;
      if (text == "false" || text == "0") return false;
      throw RecordError(bad + ": true or false");
    case CORBA::tk_sequence:
    case CORBA::tk_array: {
      // With exceptions off, text that is not JSON comes back as a discarded value, which is
      // tested next.
      Json v = Json::parse(text, nullptr, false);
      if (v.is_discarded()) throw RecordError(bad + ": a JSON array");
      return v;
    }
    default:
      return text;  // chars, strings, enums: checked when the record is made
  }
}

}  // namespace

std::vector<Field> fieldsOf(CORBA::TypeCode_ptr type) {
  std::vector<Field> fields;
  for (const auto& leaf : leavesOf(type)) fields.push_back(leaf.field);
  return fields;
}

std::string recordLine(CORBA::TypeCode_ptr type, const Json& record) {
  std::string line = unaliased(type)->name();
  for (const auto& leaf : leavesOf(type)) {
    if (leaf.field.stamp) continue;
    const Json* v = at(record, leaf.field.path);
    // A member missing from the JSON shows as "?" and does not end the line.
    line += " " + leaf.field.name + "=" + (v == nullptr ? std::string("?") : valueText(leaf, *v));
  }
  return line;
}

std::string fieldList(const std::vector<Field>& fields) {
  std::string text;
  // The stamp by its whole path: "sec" alone says little.
  for (const auto& f : fields) text += (text.empty() ? "" : ", ") + (f.stamp ? f.path : f.name) + " (" + f.type + ")";
  return text;
}

// Only the named fields enter the result; the rest are absent. When a field is given twice, the
// later value replaces the earlier.
Json assignFields(CORBA::TypeCode_ptr type, const std::vector<std::string>& assignments, bool force) {
  const auto leaves = leavesOf(type);
  Json record = Json::object();
  for (const auto& a : assignments) {
    const auto eq = a.find('=');
    // The first '=' divides the word, so the value itself may contain more of them.
    if (eq == std::string::npos || eq == 0) throw RecordError("'" + a + "' is not FIELD=VALUE");
    const std::string name = a.substr(0, eq);
    const Leaf* found = nullptr;
    int matches = 0;
    for (const auto& leaf : leaves) {
      // The name may be any tail of the path that fits exactly one leaf, so the full path works as
      // well as the short name.
      if (!endsWith(leaf.field.path, name)) continue;
      found = &leaf;
      ++matches;
    }
    if (matches == 0) throw RecordError("no field named " + name);
    if (matches > 1) throw RecordError("the field name " + name + " is shared; name it by more of its path");
    Json* v = &record;
    const std::string& path = found->field.path;
    for (std::size_t start = 0;;) {
      const auto dot = path.find('.', start);
      // Indexing creates what is missing on the way: pos.x=1 on an empty record gives
      // {"pos":{"x":1}}, and a later pos.y goes into the same object.
      v = &(*v)[path.substr(start, dot == std::string::npos ? std::string::npos : dot - start)];
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    *v = parseValue(*found, a.substr(eq + 1), force);
  }
  return record;
}

}  // namespace rtc_ctl
