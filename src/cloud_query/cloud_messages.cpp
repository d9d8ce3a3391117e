/*
 * Parses and serialises protobuf messages, with the required-field check kept apart from the
 * parsing so that callers can choose either form.
 */
#include "cloud_query/cloud_messages.h"

#include <climits>

namespace cloud_query {

namespace {
bool parse(google::protobuf::Message& message, std::string_view bytes) {
  message.Clear();
  // The protobuf call takes an int length; a longer input fails with the message already cleared.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const bool ok = message.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()));
  message.DiscardUnknownFields();
  return ok;
}
}  // namespace

bool ParseMessage(google::protobuf::Message& message, std::string_view bytes) {
  // Parsing is partial first, so a missing required field still leaves the other fields readable.
  return parse(message, bytes) && message.IsInitialized();
}

bool ParsePartialMessage(google::protobuf::Message& message, std::string_view bytes) { return parse(message, bytes); }

std::string SerializeMessage(const google::protobuf::Message& message) {
  if (!message.IsInitialized()) return {};
  return SerializePartialMessage(message);
}

std::string SerializePartialMessage(const google::protobuf::Message& message) {
  std::string out;
  message.SerializePartialToString(&out);
  return out;
}

}  // namespace cloud_query
