// Record types chosen by number, for the seeds of records_fuzz: the
// system's own, some that are no record, and some that lie about their
// identity (a gpsdata name over another layout, an alias, no id).
#ifndef FUZZ_RECORD_TYPES_H
#define FUZZ_RECORD_TYPES_H

#include <NavData.hh>

#include <vector>

inline std::vector<CORBA::TypeCode_var> recordTypes(CORBA::ORB_ptr orb) {
  auto of = [](auto value) {
    CORBA::Any any;
    any <<= value;
    return CORBA::TypeCode_var(any.type());
  };
  CORBA::TypeCode_var fix = of(gpsdata());
  CORBA::TypeCode_var order = of(RTC::TimedLong());

  // A struct of the given id whose members are those of `like`.
  auto shaped = [&](const char* id, CORBA::TypeCode_ptr like) {
    CORBA::StructMemberSeq members;
    members.length(like->member_count());
    for (CORBA::ULong i = 0; i < members.length(); ++i) {
      members[i].name = like->member_name(i);
      members[i].type = like->member_type(i);
    }
    return CORBA::TypeCode_var(orb->create_struct_tc(id, like->name(), members));
  };

  std::vector<CORBA::TypeCode_var> types;
  types.push_back(fix);                                              // 0 gpsdata
  types.push_back(of(targetdata()));                                 // 1 targetdata
  types.push_back(of(caldata()));                                    // 2 caldata
  types.push_back(order);                                            // 3 TimedLong
  types.push_back(of(RTC::Time()));                                  // 4 Time
  types.push_back(of(gps()));                                        // 5 gps, without its time stamp
  types.push_back(of(CORBA::Long(0)));                               // 6 long
  types.push_back(of("text"));                                       // 7 string
  types.push_back(orb->create_alias_tc("IDL:fix:1.0", "fix", fix));  // 8 alias of gpsdata
  types.push_back(shaped("IDL:gpsdata:1.0", order));                 // 9 gpsdata's id, TimedLong's layout
  types.push_back(shaped("IDL:gpsdata:2.0", fix));                   // 10 another version
  types.push_back(shaped("IDL:TimedLong:1.0", order));               // 11 TimedLong outside its module
  types.push_back(orb->create_sequence_tc(0, fix));                  // 12 sequence<gpsdata>
  {
    CORBA::TypeCode_var longer = shaped("IDL:gpsdata:1.0", fix);
    CORBA::StructMemberSeq members;
    members.length(longer->member_count() + 1);
    for (CORBA::ULong i = 0; i + 1 < members.length(); ++i) {
      members[i].name = longer->member_name(i);
      members[i].type = longer->member_type(i);
    }
    members[members.length() - 1].name = "extra";
    members[members.length() - 1].type = CORBA::TypeCode::_duplicate(CORBA::_tc_long);
    types.push_back(orb->create_struct_tc("IDL:gpsdata:1.0", "gpsdata", members));  // 13 gpsdata and more
  }
  return types;
}

#endif
