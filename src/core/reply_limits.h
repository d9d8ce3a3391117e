// What one reply of the router or the cloud may be, for every request of the
// road (the router's CGI and JSON APIs, and the cloud, whose envelope carries
// the router's reply inside it). A router serves at most a few hundred hosts,
// a page of twenty files, a few dozen nearby networks, names of at most a few
// hundred bytes and tickets of at most 4 KiB: these limits leave room enough
// above that. A reply beyond one of them is refused whole before it becomes
// records, with the road's undecodable-reply error (200000) and the text
// "reply over limits"; nothing stored before is touched.
#pragma once

#include <cstddef>

#include "platform/bounded_json.h"

namespace velk::net {
struct HttpRequest;
}

namespace velk::road {

struct ReplyLimits {
  std::size_t bodyBytes;    // the reply as it arrives (a sealed JSON API reply: its Base64 text)
  std::size_t listItems;    // items of one list, members of one object
  std::size_t stringBytes;  // one text, as written (escapes included)
  std::size_t depth;        // lists and objects inside one another
};

// The one table of them.
inline constexpr ReplyLimits kReplyLimits = {
    .bodyBytes = 1u << 20,
    .listItems = 1024,
    .stringBytes = 16u << 10,
    .depth = velk::kMaxJsonDepth,
};

// The JSON bounds of the table.
velk::JsonBounds replyJsonBounds();
// Bounds a request of the road: its body and, when it decodes JSON, the JSON.
void limitReply(velk::net::HttpRequest& request);

}  // namespace velk::road
