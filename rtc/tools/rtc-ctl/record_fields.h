// A record's fields as an operator names them on one line:
//   gpsdata state=A north=35.676731 east=139.756301 angle=315
// Each field is a leaf of the record's struct (a number, char, string,
// enum, or a whole sequence or array), named by the shortest tail of its
// dotted path that no other field shares: data.north is "north" while no
// other member is called north. The layer's time stamp (members of type
// RTC::Time) is left off the line; --json shows it.
#ifndef RTC_CTL_RECORD_FIELDS_H
#define RTC_CTL_RECORD_FIELDS_H

#include "record_json.h"

#include <string>
#include <vector>

namespace rtc_ctl {

struct Field {
  std::string path;    // "data.north"
  std::string name;    // "north": the shortest tail of the path that is unique
  std::string type;    // "double"
  bool stamp = false;  // part of a time stamp
};

std::vector<Field> fieldsOf(CORBA::TypeCode_ptr type);

// "gpsdata state=A north=35.676731 ..." from a record's JSON.
std::string recordLine(CORBA::TypeCode_ptr type, const Json& record);

// "state (char), north (double), ...", with the stamp's fields too.
std::string fieldList(const std::vector<Field>& fields);

// The JSON of a record with the fields named in FIELD=VALUE words set, to
// be completed by recordFromJson. A field is named by its name or any tail
// of its path. RecordError for an unknown field or a value that does not
// read as its type or lies outside its range; with `force`, a float or
// double beyond its range (an infinity, not-a-number) is taken.
Json assignFields(CORBA::TypeCode_ptr type, const std::vector<std::string>& assignments, bool force = false);

}  // namespace rtc_ctl

#endif
