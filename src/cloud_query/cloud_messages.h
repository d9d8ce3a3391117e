// The cloud query message files ("basetype", "cloudquery" and "jnixchg") of
// packages mobile.info and skyvet.jni, and their parsing: a parsed message
// keeps only the fields its type defines, at every depth, so re-serialising
// it drops whatever else the bytes carried.
#pragma once

#include <string>
#include <string_view>

#include "cloud_query/messages/basetype.pb.h"
#include "cloud_query/messages/cloudquery.pb.h"
#include "cloud_query/messages/jnixchg.pb.h"

namespace cloud_query {

// Parses and drops unknown fields. False when the bytes are malformed or a
// required field is missing at any depth; what was read stays in `message`.
bool ParseMessage(google::protobuf::Message& message, std::string_view bytes);
// The same without the required-field check.
bool ParsePartialMessage(google::protobuf::Message& message, std::string_view bytes);
// The bytes of a message (present fields in ascending number); "" when a
// required field is missing.
std::string SerializeMessage(const google::protobuf::Message& message);
// The same without the required-field check.
std::string SerializePartialMessage(const google::protobuf::Message& message);

}  // namespace cloud_query
