// Failures of the smart-device link kit as the application's errors.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "platform/net/http_client.h"
#include "platform/net/sockets.h"

// The kit's own error domain, and its code for a router that cannot provision.
inline constexpr const char* kBNErrorDomain = "velk.smartlink";
inline constexpr std::int64_t kBNErrorGustbindNotSupported = 1000001;
// A reply the kit cannot read (the shape it has is not the one it needs).
inline constexpr std::int64_t kBNErrorMalformedReply = 200000;
// A device's frame whose head announces more than the kit reads.
inline constexpr std::int64_t kBNErrorFrameTooLarge = 1000002;

VELKErrorRef BNErrorWithCode(std::int64_t code, const std::string& message);
VELKErrorRef BNErrorWithHttpError(const velk::net::HttpError& error);
VELKErrorRef BNErrorWithSocketError(const velk::net::SocketError& error);
