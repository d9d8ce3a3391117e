// Filling records from peer JSON by a table of (wire key, field) rows, and the
// parser shapes that most replies take. Fields are texts unless declared as
// numbers or booleans; a missing key, or a value of no usable shape, leaves the
// field as it was (empty, 0 or false).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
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

// One row of a record table: the wire key and the member it fills.
template <typename R>
struct Field {
  using Slot = std::variant<std::string R::*, std::int32_t R::*, std::int64_t R::*, bool R::*, double R::*,
                            float R::*>;
  const char* key;
  Slot slot;
};

template <typename R>
using Fields = std::initializer_list<Field<R>>;

// Fills the record's fields from the object; a non-object fills nothing.
template <typename R>
void fill(R& record, const nlohmann::json& dict, Fields<R> fields) {
  if (!dict.is_object()) return;
  for (const auto& f : fields) {
    auto it = dict.find(f.key);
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

// A new record filled from an object.
template <typename R>
std::shared_ptr<R> recordFrom(const nlohmann::json& dict, Fields<R> fields) {
  auto record = std::make_shared<R>();
  fill(*record, dict, fields);
  return record;
}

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

// Declares a parser of a family whose parseResult is one expression of `payload`.
#define VELK_API_PARSER(Name, Family, ...)                                \
  class Name : public Family {                                             \
   public:                                                                 \
    VELK_CLASS_NAME(Name)                                                  \
    VELKResult parseResult(const nlohmann::json& payload) override { return __VA_ARGS__; } \
  }
