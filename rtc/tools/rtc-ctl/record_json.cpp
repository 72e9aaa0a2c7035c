/*
 * Converts records between CORBA Anys and JSON by walking a DynAny tree and its TypeCode together.
 * Reading recurses through read. Writing recurses through write, which lets the type lead and
 * looks up each member in the JSON, carrying a dotted path for messages. Both strip typedefs with
 * unaliased before choosing a case. A value that does not fit ends in a RecordError, and
 * recordFromJson then discards the half-filled DynAny, so no partial record gets out.
 */
#include "record_json.h"

#include <omniORB4/CORBA.h>

#include <cmath>
#include <limits>

namespace rtc_ctl {

namespace {

DynamicAny::DynAnyFactory_ptr factory() {
  // Looked up on the first call and kept; the static holds the reference, so callers borrow the
  // pointer and must not release it.
  static DynamicAny::DynAnyFactory_var f = [] {
    int argc = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
    CORBA::Object_var obj = orb->resolve_initial_references("DynAnyFactory");
    return DynamicAny::DynAnyFactory::_narrow(obj.in());
  }();
  return f.in();
}

// CORBA chars are Latin-1; JSON text is UTF-8.
std::string charText(CORBA::Char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x80) return std::string(1, static_cast<char>(u));
  // Two-byte UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
  return {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
}

// The inverse of charText. On false, as for an empty string, c is left unchanged.
bool textChar(const std::string& s, CORBA::Char& c) {
  if (s.size() == 1 && static_cast<unsigned char>(s[0]) < 0x80) {
    c = static_cast<CORBA::Char>(s[0]);
    return true;
  }
  const auto b0 = s.size() == 2 ? static_cast<unsigned char>(s[0]) : 0u;
  // The lead bytes 0xC2 and 0xC3 cover 0x80 to 0xFF, the upper half of Latin-1; a higher one would
  // not fit a char. 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
  if (b0 != 0xC2 && b0 != 0xC3) return false;
  c = static_cast<CORBA::Char>(((b0 & 0x03) << 6) | (static_cast<unsigned char>(s[1]) & 0x3F));
  return true;
}

Json read(DynamicAny::DynAny_ptr d) {
  CORBA::TypeCode_var declared = d->type();
  // A typedef'd member reports tk_alias, which would land in the default case.
  CORBA::TypeCode_var tc = unaliased(declared.in());
  switch (tc->kind()) {
    case CORBA::tk_short:
      return d->get_short();
    case CORBA::tk_ushort:
      return d->get_ushort();
    case CORBA::tk_long:
      return d->get_long();
    case CORBA::tk_ulong:
      return d->get_ulong();
    case CORBA::tk_longlong:
      return d->get_longlong();
    case CORBA::tk_ulonglong:
      return d->get_ulonglong();
    case CORBA::tk_float:
      return d->get_float();
    case CORBA::tk_double:
      return d->get_double();
    case CORBA::tk_boolean:
      // The cast yields a JSON true or false, the only form write accepts for a boolean.
      return static_cast<bool>(d->get_boolean());
    case CORBA::tk_char:
      return charText(d->get_char());
    case CORBA::tk_octet:
      return d->get_octet();
    case CORBA::tk_string: {
      CORBA::String_var s = d->get_string();
      return std::string(s.in());
    }
    case CORBA::tk_enum: {
      DynamicAny::DynEnum_var e = DynamicAny::DynEnum::_narrow(d);
      CORBA::String_var s = e->get_as_string();
      return std::string(s.in());
    }
    case CORBA::tk_struct: {
      Json object = Json::object();
      // rewind puts the current component at member 0, and next() keeps it in step with i, so each
      // value is stored under its own name.
      d->rewind();
      for (CORBA::ULong i = 0; i < tc->member_count(); ++i, d->next()) {
        DynamicAny::DynAny_var member = d->current_component();
        object[tc->member_name(i)] = read(member.in());
      }
      return object;
    }
    case CORBA::tk_sequence:
    case CORBA::tk_array: {
      Json array = Json::array();
      d->rewind();
      // The number of elements held now; for a sequence, the TypeCode's length is only its bound.
      const CORBA::ULong n = d->component_count();
      for (CORBA::ULong i = 0; i < n; ++i, d->next()) {
        DynamicAny::DynAny_var element = d->current_component();
        array.push_back(read(element.in()));
      }
      return array;
    }
    // Text stands in here so that the rest of the record can still be read; write refuses a value
    // for such a member.
    default:
      // Unions, anys, wide text, fixed: not in any record of ours.
      return "(" + std::to_string(static_cast<int>(tc->kind())) + ": not shown)";
  }
}

// Never returns, so callers can end on it without a value. An empty path is the top of the record.
[[noreturn]] void wrong(const std::string& path, const std::string& expected, const Json& value) {
  throw RecordError((path.empty() ? std::string("the record") : path) + ": expected " + expected + ", not " +
                    jsonLine(value));
}

// Takes a JSON integer only if T can hold it: 255 fits an octet, 256 does not, and 1.0 is refused
// because JSON holds it as a floating-point number.
template <class T>
T integer(const std::string& path, const Json& v, const char* name) {
  using L = std::numeric_limits<T>;
  // Tested first because is_number_integer is also true for unsigned values, and one above the
  // long long range must not be read as signed.
  if (v.is_number_unsigned()) {
    const auto u = v.get<unsigned long long>();
    if (u <= static_cast<unsigned long long>(L::max())) return static_cast<T>(u);
  } else if (v.is_number_integer()) {
    // The s < 0 test comes before the unsigned comparison: -5 for a short passes the minimum and
    // is accepted there, while cast to unsigned it would look enormous.
    const auto s = v.get<long long>();
    if (s >= static_cast<long long>(L::min()) &&
        (s < 0 || static_cast<unsigned long long>(s) <= static_cast<unsigned long long>(L::max())))
      return static_cast<T>(s);
  }
  wrong(path, std::string("a whole number that fits ") + name, v);
}

// Whole numbers are taken too, so 3 reads as 3.0.
double real(const std::string& path, const Json& v) {
  if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
  if (!v.is_number()) wrong(path, "a number", v);
  return v.get<double>();
}

std::string child(const std::string& path, const std::string& name) { return path.empty() ? name : path + "." + name; }

// A null v means the JSON lacks this member. A JSON null is a value: real turns it into a NaN, and
// the other kinds refuse it.
void write(DynamicAny::DynAny_ptr d, const Json* v, const std::string& path) {
  CORBA::TypeCode_var declared = d->type();
  CORBA::TypeCode_var tc = unaliased(declared.in());
  const CORBA::TCKind kind = tc->kind();
  // A missing struct is still walked, passing null down to its members.
  if (v == nullptr && kind != CORBA::tk_struct) return;  // left at zero
  switch (kind) {
    case CORBA::tk_short:
      return d->insert_short(integer<CORBA::Short>(path, *v, "short"));
    case CORBA::tk_ushort:
      return d->insert_ushort(integer<CORBA::UShort>(path, *v, "unsigned short"));
    case CORBA::tk_long:
      return d->insert_long(integer<CORBA::Long>(path, *v, "long"));
    case CORBA::tk_ulong:
      return d->insert_ulong(integer<CORBA::ULong>(path, *v, "unsigned long"));
    case CORBA::tk_longlong:
      return d->insert_longlong(integer<CORBA::LongLong>(path, *v, "long long"));
    case CORBA::tk_ulonglong:
      return d->insert_ulonglong(integer<CORBA::ULongLong>(path, *v, "unsigned long long"));
    case CORBA::tk_octet:
      return d->insert_octet(integer<CORBA::Octet>(path, *v, "octet"));
    case CORBA::tk_float:
      return d->insert_float(static_cast<CORBA::Float>(real(path, *v)));
    case CORBA::tk_double:
      return d->insert_double(real(path, *v));
    case CORBA::tk_boolean:
      if (!v->is_boolean()) wrong(path, "true or false", *v);
      return d->insert_boolean(v->get<bool>());
    case CORBA::tk_char: {
      CORBA::Char c = 0;
      if (!v->is_string() || !textChar(v->get<std::string>(), c)) wrong(path, "one character", *v);
      return d->insert_char(c);
    }
    case CORBA::tk_string:
      if (!v->is_string()) wrong(path, "a string", *v);
      return d->insert_string(v->get<std::string>().c_str());
    case CORBA::tk_enum: {
      DynamicAny::DynEnum_var e = DynamicAny::DynEnum::_narrow(d);
      std::string names;
      // The names gathered on the way are complete only when nothing matched, just when the
      // message needs them. The index is the enum's ordinal: with A, B the text "B" sets 1.
      for (CORBA::ULong i = 0; i < tc->member_count(); ++i) {
        names += std::string(i ? ", " : "") + tc->member_name(i);
        if (v->is_string() && v->get<std::string>() == tc->member_name(i)) return e->set_as_ulong(i);
      }
      wrong(path, "one of " + names, *v);
    }
    case CORBA::tk_struct: {
      if (v != nullptr && !v->is_object()) wrong(path, "an object of the members", *v);
      // Counts the JSON keys that matched a member. Keys are unique, so a count below the object's
      // size means that some key is unknown, and only then is it searched for.
      std::size_t used = 0;
      d->rewind();
      for (CORBA::ULong i = 0; i < tc->member_count(); ++i, d->next()) {
        const std::string name = tc->member_name(i);
        const Json* m = nullptr;
        // contains comes first because operator[] on a const object requires the key to exist.
        if (v != nullptr && v->contains(name)) {
          m = &(*v)[name];
          ++used;
        }
        // The component is a part of d, not a copy, so writing to it fills in the record.
        DynamicAny::DynAny_var member = d->current_component();
        write(member.in(), m, child(path, name));
      }
      if (v != nullptr && used != v->size()) {
        for (const auto& item : v->items()) {
          bool known = false;
          for (CORBA::ULong i = 0; i < tc->member_count(); ++i) known = known || item.key() == tc->member_name(i);
          if (!known) throw RecordError(child(path, item.key()) + ": no such member in " + tc->name());
        }
      }
      return;
    }
    case CORBA::tk_sequence:
    case CORBA::tk_array: {
      if (!v->is_array()) wrong(path, "an array", *v);
      if (kind == CORBA::tk_array && v->size() != tc->length())
        wrong(path, "an array of " + std::to_string(tc->length()), *v);
      if (kind == CORBA::tk_sequence) {
        // A bound of 0 means the sequence is unbounded.
        if (tc->length() != 0 && v->size() > tc->length())
          wrong(path, "at most " + std::to_string(tc->length()) + " elements", *v);
        DynamicAny::DynSequence_var s = DynamicAny::DynSequence::_narrow(d);
        // The elements must exist before the loop can step to them.
        s->set_length(static_cast<CORBA::ULong>(v->size()));
      }
      // Needed after set_length, which can move the current position.
      d->rewind();
      for (std::size_t i = 0; i < v->size(); ++i, d->next()) {
        DynamicAny::DynAny_var element = d->current_component();
        // Elements are named by index, as in data.list[2].
        write(element.in(), &(*v)[i], path + "[" + std::to_string(i) + "]");
      }
      return;
    }
    default:
      throw RecordError(path + ": a member of this kind cannot be written");
  }
}

}  // namespace

// Duplicates its argument, so the caller keeps that reference and also owns the returned one. The
// loop follows a typedef of a typedef to its end.
CORBA::TypeCode_ptr unaliased(CORBA::TypeCode_ptr type) {
  CORBA::TypeCode_var tc = CORBA::TypeCode::_duplicate(type);
  while (tc->kind() == CORBA::tk_alias) tc = tc->content_type();
  return tc._retn();
}

Json recordToJson(const CORBA::Any& record) {
  DynamicAny::DynAny_var d = factory()->create_dyn_any(record);
  Json value = read(d.in());
  // A DynAny lives until destroyed explicitly; dropping the reference is not enough. The JSON
  // holds its own copies.
  d->destroy();
  return value;
}

CORBA::Any recordFromJson(CORBA::TypeCode_ptr type, const Json& value) {
  // Starts from the type's default values, which is why write can simply skip missing members.
  DynamicAny::DynAny_var d = factory()->create_dyn_any_from_type_code(type);
  try {
    write(d.in(), &value, "");
  } catch (...) {
    // Frees the DynAny, then passes on the same exception.
    d->destroy();
    throw;
  }
  // to_any copies the value out, so it outlives the destroy that follows.
  CORBA::Any_var any = d->to_any();
  d->destroy();
  return any.in();
}

// The indent of -1 keeps the output on one line and newlines inside strings are escaped, which the
// recording format depends on. The default error handler would throw on bytes that are not UTF-8.
std::string jsonLine(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace rtc_ctl
