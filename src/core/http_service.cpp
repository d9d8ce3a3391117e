/*
 * Sends HTTP commands to the router or the cloud and turns each reply into a success or a failure
 * callback. sendCommand packs the command, parser and callbacks into an Exchange that the network
 * closures share; sendBuilt builds and sends the request, if need be after a preliminary one has
 * ended; complete sorts out the reply. Local commands go straight to their cmd address, the others
 * to url() once the security policy has been applied. complete checks the router first, then
 * transport errors, then login replies, and only then runs the ordinary parsing.
 */
#include "core/http_service.h"

#include "core/app_config.h"
#include "core/common_utility.h"
#include "core/json_value.h"
#include "core/log_recorder.h"
#include "core/reply_limits.h"
#include "core/road_facts.h"
#include "core/security_police.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "core/road_session.h"

namespace {

constexpr const char* kLoginPath = "/router/web_login.cgi";
constexpr const char* kCookiePathSuffix = ";path=/";
constexpr const char* kLoginPages[] = {"login.htm", "login_judge.htm", "login_mobile.htm", "login_pc.htm"};
constexpr const char* kForbidPage = "pop_html/forbid.htm";
constexpr const char* kLocalOnlyStorageCommand = "VELKStorageManageLocalOnlylCommand";
constexpr const char* kExtenderLoginCommand = "VELKLoginRepeterCMD";
constexpr std::int64_t kLocalOnlyRefused = 99999;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Adds the members of `from` to `into` (an object), over members of the same name.
void merge(nlohmann::json& into, nlohmann::json from) {
  // Anything but an object adds nothing, so a command without a body or headers needs no special
  // case.
  if (!from.is_object()) return;
  // An empty target takes the whole object over at once; otherwise later values win, so {"a":2}
  // merged into {"a":1} leaves 2.
  if (into.empty()) {
    into = std::move(from);
    return;
  }
  for (auto it = from.begin(); it != from.end(); ++it) into[it.key()] = std::move(it.value());
}

}  // namespace

namespace velk {

std::string stripTrailingCookiePath(const std::string& cookie) {
  const std::string suffix = kCookiePathSuffix;
  // Only a suffix at the very end is cut: "sid=1;path=/" gives "sid=1", while
  // "sid=1;path=/;HttpOnly" stays whole.
  if (cookie.size() >= suffix.size() && cookie.compare(cookie.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return cookie.substr(0, cookie.size() - suffix.size());
  }
  return cookie;
}

void addHeaderFields(velk::net::HttpRequest& request, const nlohmann::json& fields) {
  if (!fields.is_object()) return;
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    // A null member means that the header is not set at all.
    if (it->is_null()) continue;
    request.setHeader(it.key(), velk::jsonv::text(it.value()));
  }
}

}  // namespace velk

// ---- checker ---------------------------------------------------------------

VELKErrorRef VELKDefaultHttpServiceChecker::checkServiceResultValid(const VELKBaseHttpCommand& command) const {
  if (shouldIgnoreServiceResultCheck(command)) return nullptr;
  // Without a router address in the command there is nothing to compare, so the reply passes.
  if (command.router_mac.empty()) return nullptr;
  const auto session = VELKRoadSession::installed();
  auto router = session->currentRouter();
  // The current router may have changed while the request was under way. Having none at all counts
  // as a change too, and the reply is discarded.
  if (!router || !VELKCommonUtility::compareMac(router->bssid, command.router_mac)) {
    return VELKError::errWithType(VELKError::kTypeWrongRouter, 300005,
                                  velk::localizedString("architecture error discard request"), nullptr);
  }
  // In local mode a match with the chosen router is not enough: the command must also match the
  // router that localReferenceBssid reports.
  if (session->isInLocalMode() &&
      !VELKCommonUtility::compareMac(command.router_mac, velk::road::localReferenceBssid())) {
    return VELKError::errWithType(VELKError::kTypeWrongRouter, 300006,
                                  velk::localizedString("architecture error local router changed"), nullptr);
  }
  return nullptr;
}

// ---- transport ----------------------------------------------------------------

struct VELKBaseHttpService::Exchange {
  // The closures hold the exchange by shared pointer, so the command and parser live until the
  // reply is dealt with, even if the caller lets go of them.
  std::shared_ptr<VELKBaseHttpCommand> command;
  std::shared_ptr<VELKBaseHttpParser> parser;
  VELKSuccessBlock success;
  VELKFailureBlock failure;
  // Taken when sendCommand is called. The login check and the failure record go by this address,
  // whereas the tests for login and forbidden pages use the reply's final URL.
  std::string address;
  std::string body;  // the form as sent, for the failure record
};

// buildRequest merges these last, so they replace a command's own headers of the same name. The
// ticket goes out as a cookie only with local commands.
nlohmann::json VELKBaseHttpService::getCommonHeaders(VELKBaseHttpCommand& command) {
  nlohmann::json headers = nlohmann::json::object();
  if (command.isLocalManageRouter() && !command.ticket.empty()) headers["Cookie"] = command.ticket;
  headers["Referer"] = "http://" + velk::config::routerHost() + "/new_index.htm";
  headers["token_id"] = velk::road::tokenId();
  return headers;
}

bool VELKBaseHttpService::handleCookies(const std::string& address, const std::string& cookie) const {
  if (cookie.empty()) return false;
  // The second test also accepts the login path on another host or with a query after it.
  return address == "http://" + velk::config::routerHost() + kLoginPath || contains(address, kLoginPath);
}

// Tells by the final URL whether a request ended on one of the login pages. Any part of the URL
// may match, so host and query do not matter.
bool VELKBaseHttpService::cookieInvalid(const std::string& url) {
  for (const char* page : kLoginPages) {
    if (contains(url, page)) return true;
  }
  return false;
}

VELKErrorSystemManager& VELKBaseHttpService::systemErrorManager() const {
  // One instance serves every service without a manager of its own, so handlers registered on it
  // are common to them all.
  static VELKErrorSystemManager plain;
  return errorSystemMgr ? *errorSystemMgr : plain;
}

velk::SourceErrorRef VELKBaseHttpService::sourceOf(const velk::net::HttpError& error) {
  return velk::makeSourceError(error.domain, error.code, nullptr, error.message);
}

std::optional<velk::net::HttpRequest> VELKBaseHttpService::buildRequest(VELKBaseHttpCommand& command,
                                                                        VELKErrorRef* refusal) {
  bool local = command.isLocalManageRouter();
  velk::net::HttpRequest request;
  request.url = local ? command.cmd : command.url();
  // The router on the home network is never reached through a proxy.
  request.direct = local;

  nlohmann::json body = nlohmann::json::object();
  // The command's fields go in first, so a common field of the same name replaces them.
  merge(body, command.commandBodys());
  merge(body, getCommonBodys());

  nlohmann::json headers = nlohmann::json::object();
  merge(headers, command.headers());
  merge(headers, getCommonHeaders(command));

  // Asked only after the body and headers have been built, so that a refusal the command notes
  // while building them is seen. Without a reason from the command the caller gets 110000.
  if (command.bodyRefused()) {
    if (refusal) {
      *refusal = command.refusalReason()
                     ? command.refusalReason()
                     : systemErrorManager().getErrorOfType(VELKError::kTypeRouter, 110000,
                                                           velk::localizedString("local router is exception"));
    }
    return std::nullopt;
  }

  // This address gets a fixed 5 seconds, whatever http_timeout says.
  request.timeoutSeconds = contains(request.url, "webnoauth/model.cgi") ? 5 : http_timeout;
  // The test for local comes first, so local requests skip the policy. For a cloud request a
  // failure here ends the build before anything is sent.
  if (!local && !VELKSecurityPolice::defaultSecurityPolice()->applyTo(request)) {
    // No certificate to trust: refused like an untrusted server.
    if (refusal) {
      *refusal = systemErrorManager().transferSystemError(velk::makeSourceError(
          velk::net::kUrlDomain, velk::net::HttpErrorCode::ServerCertificateUntrusted, nullptr, "no trusted certificate"));
    }
    return std::nullopt;
  }

  velk::addHeaderFields(request, headers);
  request.acceptableContentTypes = {"application/json", "text/json", "text/javascript", "text/plain", "text/html"};
  // complete works on response.json and throws the text away, so the client has to do the
  // decoding.
  request.decodeJson = true;
  request.validateStatus = true;
  velk::road::limitReply(request);
  // Only mode 1 is a GET; any other value is sent as a POST.
  request.method = command.requestMode == 1 ? velk::net::HttpMethod::Get : velk::net::HttpMethod::Post;
  request.form = std::move(body);
  return request;
}

// Answers a handle that can cancel the request, or null when none was started. After a refusal the
// failure block is still called, later, from the main loop; a command that is no HTTP command gets
// null and no callback.
VELKServiceHandlerRef VELKBaseHttpService::sendCommand(std::shared_ptr<VELKCommand> command,
                                                       std::shared_ptr<VELKBaseHttpParser> parser,
                                                       VELKSuccessBlock success, VELKFailureBlock failure) {
  auto httpCommand = std::dynamic_pointer_cast<VELKBaseHttpCommand>(command);
  if (!httpCommand) return nullptr;

  bool local = httpCommand->isLocalManageRouter();
  if (parser) parser->isLocalRouterRequest = local;

  // The local-only storage command never goes through the cloud.
  if (!local && httpCommand->className() == kLocalOnlyStorageCommand) {
    if (failure) {
      // Posted and not called directly, so a caller on the main thread has its return value before
      // the failure runs.
      velk::RunLoop::main().post([failure = std::move(failure)] {
        failure(VELKError::errWithType(VELKError::kTypeSystem, kLocalOnlyRefused, "", nullptr));
      });
    }
    return nullptr;
  }

  auto ex = std::make_shared<Exchange>();
  ex->command = httpCommand;
  ex->parser = std::move(parser);
  ex->success = std::move(success);
  ex->failure = std::move(failure);
  ex->address = local ? httpCommand->cmd : httpCommand->url();

  // Starts without an operation; the first task to be sent fills it in.
  auto handler = std::make_shared<VELKHttpServiceHandler>(nullptr);
  // Captured by the closures to keep the service alive until the reply comes. This requires the
  // service itself to be owned by a shared pointer.
  auto self = std::static_pointer_cast<VELKBaseHttpService>(shared_from_this());
  if (auto before = httpCommand->requestBeforeBody()) {
    // The body is built, and the request sent, once this one has ended,
    // whatever it answered. The main thread is not held up meanwhile; the
    // handle cancels whichever of the two is under way.
    velk::road::limitReply(*before);
    velk::net::HttpClient client;
    auto task = client.send(std::move(*before), [self, ex, handler](const velk::net::HttpResponse&,
                                                                     const std::optional<velk::net::HttpError>& error) {
      // An empty operation counts as a cancellation as well as the error code does. Any other
      // error of the preliminary request is passed over, and the real one goes out.
      bool cancelled = !handler->operation || (error && error->code == velk::net::HttpErrorCode::Cancelled);
      if (cancelled) {
        // The cancellation takes the normal way through complete, so the router check, the log and
        // the failure block treat it like a cancelled main request.
        velk::net::HttpResponse none;
        none.url = ex->address;
        self->complete(ex, none,
                       velk::net::HttpError{velk::net::HttpErrorCode::Cancelled, velk::net::kUrlDomain, "cancelled"});
        return;
      }
      // Puts the second task into the same handle, which from now on cancels that one. The result
      // can be ignored because a refusal has already been posted to the failure block.
      self->sendBuilt(ex, *handler);
    });
    // Has to be in place before the callback above runs, which reads an empty operation as a
    // cancellation.
    handler->operation = std::make_shared<velk::net::HttpTask>(std::move(task));
    return handler;
  }
  if (!sendBuilt(ex, *handler)) return nullptr;
  return handler;
}

// The last step of both ways through sendCommand. False means that the request was not built and
// that the failure, if wanted, is already posted.
bool VELKBaseHttpService::sendBuilt(const std::shared_ptr<Exchange>& ex, VELKHttpServiceHandler& handler) {
  VELKErrorRef refusal;
  auto request = buildRequest(*ex->command, &refusal);
  if (!request) {
    if (ex->failure) velk::RunLoop::main().post([ex, refusal] { ex->failure(refusal); });
    return false;
  }

  // Must happen before the request is moved into the client. Invalid UTF-8 is replaced, where the
  // default handling would throw; the text serves only the failure record.
  ex->body = request->form.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto self = std::static_pointer_cast<VELKBaseHttpService>(shared_from_this());
  velk::net::HttpClient client;
  auto task = client.send(std::move(*request),
                          [self, ex](velk::net::HttpResponse& response,
                                     const std::optional<velk::net::HttpError>& error) {
                            self->complete(ex, response, error);
                          });
  handler.operation = std::make_shared<velk::net::HttpTask>(std::move(task));
  return true;
}

// Ends an exchange on one path, each returning after its callback. Both blocks may be empty, which
// the small helpers below allow for.
void VELKBaseHttpService::complete(const std::shared_ptr<Exchange>& ex, velk::net::HttpResponse& response,
                                   const std::optional<velk::net::HttpError>& error) {
  auto fail = [&](const VELKErrorRef& e) {
    if (ex->failure) ex->failure(e);
  };
  // Failed requests go to the log recorder before the caller hears of them
  // (it writes only once started, and masks secrets).
  auto record = [&](const VELKErrorRef& e, const char* eventId) {
    // A null error leaves its part of the text empty; the address and body are recorded all the
    // same.
    std::string text = "Response Error: " + (e ? std::to_string(e->errorCode) + " " + e->errorMsg : std::string()) +
                       ", command url = " + ex->address + ", request body = " + ex->body;
    AppRecorder::sharedRecorder().record(eventId, text, 3, 1);
  };
  auto succeed = [&](const VELKResult& r) {
    if (ex->success) ex->success(r);
  };

  // Comes before the error test, so a refused reply reports the checker's error even when the
  // transport failed too. It is neither parsed nor recorded.
  if (serviceChecker) {
    if (auto refused = serviceChecker->checkServiceResultValid(*ex->command)) {
      fail(refused);
      return;
    }
  }

  if (error) {
    const std::string& finalUrl = response.url;
    auto source = sourceOf(*error);
    // The final URL shows where redirects led. It is tested before the general mapping, which sees
    // only the transport error and could not tell a lost login from a broken connection.
    if (cookieInvalid(finalUrl)) {
      // The extender's login command, or a reply whose Device-Model is "OrbT4", gives 110005; all
      // others give 110002.
      bool extender =
          ex->command->className() == kExtenderLoginCommand || response.header("Device-Model") == "OrbT4";
      auto e = VELKError::errWithType(VELKError::kTypeRouter, extender ? 110005 : 110002, "密码错误，请重新登录", source);
      record(e, "0:1");
      fail(e);
    } else if (contains(finalUrl, kForbidPage)) {
      auto e = VELKError::errWithType(VELKError::kTypeRouter, 110003, "管理路由器被拒绝， 10分钟后可以再次管理", source);
      record(e, "0:2");
      fail(e);
    } else if (ex->failure) {
      // Reached only with a failure block: without one, a plain transport error is neither mapped
      // nor recorded, while the two cases above are recorded either way.
      auto e = systemErrorManager().transferSystemError(source);
      record(e, "0:3");
      fail(e);
    }
    return;
  }

  // A parser that failed without saying why still ends in a failure with an error.
  auto parserError = [&]() -> VELKErrorRef {
    if (ex->parser && ex->parser->error) return ex->parser->error;
    return systemErrorManager().getErrorOfType(VELKError::kTypeRouter, 110000,
                                               velk::localizedString("local router is exception"));
  };

  // Decoded, the reply's text is of no more use: it goes before the parser
  // builds its records, and the decoded reply is handed on, never copied.
  std::string().swap(response.body);
  nlohmann::json reply = std::move(response.json);

  std::string cookie = velk::stripTrailingCookiePath(response.header("Set-Cookie"));
  if (handleCookies(ex->address, cookie)) {
    // A login reply needs no parser; without one the token stays empty. If parsing fails, the
    // caller hears at once, without the error handlers and the record used for ordinary replies.
    if (ex->parser && !ex->parser->parseOwnedResponse(std::move(reply))) {
      fail(parserError());
      return;
    }
    std::string token;
    if (ex->parser) {
      // The parser may leave the token as a plain string or as a JSON string. Any other result
      // gives an empty token, and the login still counts as a success.
      if (const auto* s = velkResultAs<std::string>(ex->parser->result)) {
        token = *s;
      } else if (const auto* j = velkResultAs<nlohmann::json>(ex->parser->result); j && j->is_string()) {
        token = j->get<std::string>();
      }
    }
    succeed(nlohmann::json{{"cookie", cookie}, {"tokenid", token}});
    return;
  }

  if (!ex->parser) {
    // Without a parser the decoded reply itself is the result.
    succeed(VELKResult(std::move(reply)));
    return;
  }
  if (ex->parser->parseOwnedResponse(std::move(reply))) {
    succeed(ex->parser->result);
    return;
  }
  auto e = parserError();
  // The registered handlers see the error first; the record and the caller's failure block follow
  // whatever they answer. Transport errors, which returned earlier, do not come through here.
  systemErrorManager().handleError(e);
  record(e, "0:0");
  fail(e);
}
