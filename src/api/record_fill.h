// Filling records from peer JSON by a table of (wire key, field) rows, and the
// parser shapes that most replies take. Fields are texts unless declared as
// numbers or booleans; a missing key, or a value of no usable shape, leaves the
// field as it was (empty, 0 or false).
//
// A record declares its table once, after its type, with VELK_RECORD_FIELDS:
//
//   VELK_RECORD_FIELDS(VELKCGIMacFilterInfo, VELK_FIELD(ap_id, "ap_id"), VELK_FIELD(mac, "mac"));
//
// Its parsers fill it with recordFrom<R>(dict) and tools write it out from the
// same rows (under the members' names). The members that no single wire key
// fills (records it holds, lists, values it derives) are named with
// VELK_RECORD_PARTS; a record filled by code of its own names every member there.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command.h"
#include "core/json_value.h"

namespace velk::api {

// Value conversions shared by every record.
// Texts: a string as it is, a number as its decimal text; nothing for others.
bool textOf(const nlohmann::json& v, std::string& out);
// 32-bit integer of a number or of the leading decimal integer of a text.
std::int32_t int32Of(const nlohmann::json& v);
// True for a non-zero number, a true boolean, and a text whose first
// significant character (after spaces, a sign and leading zeros) is Y, y, T, t
// or a digit 1 to 9.
bool boolOf(const nlohmann::json& v);
// A number, or the leading decimal number of a text; 0 otherwise.
double doubleOf(const nlohmann::json& v);

// One row of a record table: the wire key, the member it fills and, in a
// record's own table, the member's name.
template <typename R>
struct Field {
  using Slot = std::variant<std::string R::*, std::int32_t R::*, std::int64_t R::*, bool R::*, double R::*,
                            float R::*>;
  const char* key;
  Slot slot;
  const char* name = nullptr;
};

template <typename R>
using Fields = std::initializer_list<Field<R>>;

// The table of a record type, declared with VELK_RECORD_FIELDS: fields()
// answers its rows.
template <typename R>
struct RecordTable;
// The members of a record type beyond its table, declared with
// VELK_RECORD_PARTS: each(record, visit) calls visit(name, member) for each.
template <typename R>
struct RecordParts;

// The record type a record type extends, declared with VELK_RECORD_BASE: its
// table and parts are the derived record's too.
template <typename R>
struct RecordBase;

template <typename R>
concept HasRecordTable = requires { RecordTable<R>::fields(); };
template <typename R>
concept HasRecordParts = requires { &RecordParts<R>::kDeclared; };
template <typename R>
concept HasRecordBase = requires { typename RecordBase<R>::type; };

// Fills the record's fields from the object; a non-object fills nothing.
template <typename R>
void fill(R& record, const nlohmann::json& dict, std::span<const Field<R>> fields) {
  if (!dict.is_object()) return;
  for (const auto& f : fields) {
    // By view: the map's comparisons then skip measuring the key each time.
    auto it = dict.find(std::string_view(f.key));
    if (it == dict.end() || it->is_null()) continue;
    const nlohmann::json& v = *it;
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(record.*member)>;
          if constexpr (std::is_same_v<T, std::string>) {
            textOf(v, record.*member);
          } else if constexpr (std::is_same_v<T, bool>) {
            record.*member = boolOf(v);
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            record.*member = int32Of(v);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            record.*member = velk::jsonv::integer(v);
          } else {
            record.*member = static_cast<T>(doubleOf(v));
          }
        },
        f.slot);
  }
}

template <typename R>
void fill(R& record, const nlohmann::json& dict, Fields<R> fields) {
  fill(record, dict, std::span<const Field<R>>(fields.begin(), fields.size()));
}

// Fills the record by its own table.
template <HasRecordTable R>
void fill(R& record, const nlohmann::json& dict) {
  fill(record, dict, RecordTable<R>::fields());
}

// A new record filled from an object.
template <typename R>
std::shared_ptr<R> recordFrom(const nlohmann::json& dict, Fields<R> fields) {
  auto record = std::make_shared<R>();
  fill(*record, dict, fields);
  return record;
}

// A new record filled from an object by its own table.
template <HasRecordTable R>
std::shared_ptr<R> recordFrom(const nlohmann::json& dict) {
  auto record = std::make_shared<R>();
  fill(*record, dict);
  return record;
}

// recordFrom<R> as a function object, for the reply shapes below.
template <HasRecordTable R>
inline constexpr auto makeRecord = [](const nlohmann::json& dict) { return recordFrom<R>(dict); };

template <typename R>
using RecordList = std::vector<std::shared_ptr<R>>;

// The reply shapes. Each answers nil (an empty result) for a payload of the
// wrong shape; none reads past the end of an array.
//
// An object: one record built by `make`.
template <typename Make>
VELKResult fromObject(const nlohmann::json& payload, Make make) {
  if (!payload.is_object()) return {};
  return make(payload);
}

// An array: one record from its first element; an empty array gives the
// record with nothing filled (the element that is not there holds no value).
template <typename Make>
VELKResult fromFirstElement(const nlohmann::json& payload, Make make) {
  if (!payload.is_array()) return {};
  static const nlohmann::json kNothing = nlohmann::json::object();
  return make(payload.empty() ? kNothing : payload.front());
}

// An array: one record per element, in order. `emptyIsNil`: an empty array
// gives nil instead of an empty list.
template <typename Make>
VELKResult fromEachElement(const nlohmann::json& payload, Make make, bool emptyIsNil) {
  if (!payload.is_array() || (emptyIsNil && payload.empty())) return {};
  using Ptr = decltype(make(payload));
  std::vector<Ptr> list;
  list.reserve(payload.size());
  for (const auto& element : payload) list.push_back(make(element));
  return list;
}

// The member of an object as received (a JSON value), nil when absent.
VELKResult valueOf(const nlohmann::json& payload, const char* key);
// A text member as a std::string result; nil when it is absent or no text.
VELKResult textResult(const nlohmann::json& payload, const char* key);

}  // namespace velk::api

// VELK_FOR_EACH(m, a, b, c) expands to m(a) m(b) m(c) (up to 256 arguments).
#define VELK_PARENS ()
#define VELK_EXPAND(...) VELK_EXPAND3(VELK_EXPAND3(VELK_EXPAND3(VELK_EXPAND3(__VA_ARGS__))))
#define VELK_EXPAND3(...) VELK_EXPAND2(VELK_EXPAND2(VELK_EXPAND2(VELK_EXPAND2(__VA_ARGS__))))
#define VELK_EXPAND2(...) VELK_EXPAND1(VELK_EXPAND1(VELK_EXPAND1(VELK_EXPAND1(__VA_ARGS__))))
#define VELK_EXPAND1(...) __VA_ARGS__
#define VELK_FOR_EACH(m, ...) __VA_OPT__(VELK_EXPAND(VELK_FOR_EACH_STEP(m, __VA_ARGS__)))
#define VELK_FOR_EACH_STEP(m, first, ...) m(first) __VA_OPT__(VELK_FOR_EACH_AGAIN VELK_PARENS(m, __VA_ARGS__))
#define VELK_FOR_EACH_AGAIN() VELK_FOR_EACH_STEP

// One row of a record's own table: the member and its wire key.
#define VELK_FIELD(member, key) ::velk::api::Field<Self>{key, &Self::member, #member}

// Declares the table of a record type (at namespace scope, after the type).
#define VELK_RECORD_FIELDS(Type, ...)                                     \
  template <>                                                             \
  struct velk::api::RecordTable<Type> {                                   \
    using Self = Type;                                                    \
    static std::span<const ::velk::api::Field<Type>> fields() {           \
      static const ::velk::api::Field<Type> kFields[] = {__VA_ARGS__};    \
      return kFields;                                                     \
    }                                                                     \
  }

// Declares that a record type extends another one.
#define VELK_RECORD_BASE(Type, Base)    \
  template <>                           \
  struct velk::api::RecordBase<Type> {  \
    using type = Base;                  \
  }

#define VELK_RECORD_PART(member) visit(#member, record.member);
// Names the members of a record type that its table does not hold.
#define VELK_RECORD_PARTS(Type, ...)                                \
  template <>                                                       \
  struct velk::api::RecordParts<Type> {                             \
    static constexpr bool kDeclared = true;                         \
    template <typename Visit>                                       \
    static void each([[maybe_unused]] const Type& record,           \
                     [[maybe_unused]] Visit&& visit) {              \
      VELK_FOR_EACH(VELK_RECORD_PART, __VA_ARGS__)                  \
    }                                                               \
  }

// Declares a parser of a family whose parseResult is one expression of `payload`.
#define VELK_API_PARSER(Name, Family, ...)                                \
  class Name : public Family {                                             \
   public:                                                                 \
    VELK_CLASS_NAME(Name)                                                  \
    VELKResult parseResult(const nlohmann::json& payload) override { return __VA_ARGS__; } \
  }
