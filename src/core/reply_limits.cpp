/*
 * Copies the limits table into a request: at most 1048576 body bytes, and JSON texts of at most
 * 16384 bytes each.
 */
#include "core/reply_limits.h"

#include "platform/net/http_client.h"

namespace velk::road {

velk::JsonBounds replyJsonBounds() {
  return velk::JsonBounds{
      .maxDepth = kReplyLimits.depth, .maxItems = kReplyLimits.listItems, .maxStringBytes = kReplyLimits.stringBytes};
}

void limitReply(velk::net::HttpRequest& request) {
  request.maxResponseBytes = kReplyLimits.bodyBytes;
  request.jsonBounds = replyJsonBounds();
}

}  // namespace velk::road
