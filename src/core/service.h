// Services carry commands; the dispatcher picks the service registered under a
// command's service identifier (letter case ignored) and hands the request to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/error.h"
#include "platform/net/http_client.h"

using VELKSuccessBlock = std::function<void(const VELKResult&)>;
using VELKFailureBlock = std::function<void(const VELKErrorRef&)>;

// The handle of a sent request.
class VELKServiceHandler {
 public:
  virtual ~VELKServiceHandler() = default;
  virtual void cancelService() {}
};

class VELKHttpServiceHandler : public VELKServiceHandler {
 public:
  explicit VELKHttpServiceHandler(std::shared_ptr<velk::net::HttpTask> op) : operation(std::move(op)) {}
  void cancelService() override;
  std::shared_ptr<velk::net::HttpTask> operation;
};

using VELKServiceHandlerRef = std::shared_ptr<VELKServiceHandler>;

class VELKService : public std::enable_shared_from_this<VELKService> {
 public:
  virtual ~VELKService() = default;
  virtual std::string className() const { return "VELKService"; }

  // Sends one request; null when nothing was sent.
  virtual VELKServiceHandlerRef sendCommand(std::shared_ptr<VELKCommand> command,
                                            std::shared_ptr<VELKBaseHttpParser> parser, VELKSuccessBlock success,
                                            VELKFailureBlock failure);

  std::string serviceId;
  std::int32_t priority = 0;
};

using VELKServiceRef = std::shared_ptr<VELKService>;

class VELKServiceConfig {
 public:
  VELKServiceConfig(std::string serviceId, VELKServiceRef service);
  const std::string& serviceId() const { return serviceId_; }
  const std::vector<VELKServiceRef>& servives() const { return servives_; }
  // Keeps the services in descending priority; a newcomer goes before the
  // first member whose priority is not higher than its own.
  void addServive(VELKServiceRef service);
  void removeService(const VELKServiceRef& service);

 private:
  std::string serviceId_;
  std::vector<VELKServiceRef> servives_;
};

class VELKServiceDispacher {
 public:
  static VELKServiceDispacher& shareInstance();

  void addService(VELKServiceRef service);
  void removeService(const VELKServiceRef& service);
  VELKServiceConfig* getServiceConfig(const VELKServiceRef& service);

  // The handle of the request, or null (and no callback) when no service is
  // registered for the command's identifier.
  VELKServiceHandlerRef sendCommand(std::shared_ptr<VELKCommand> command, std::shared_ptr<VELKBaseHttpParser> parser,
                                    VELKSuccessBlock success, VELKFailureBlock failure);

  const std::vector<std::shared_ptr<VELKServiceConfig>>& servicesArray() const { return servicesArray_; }
  // For tests: forgets every registered service.
  void removeAllServices() { servicesArray_.clear(); }

 protected:
  virtual void loadDefaultServices() {}

 private:
  VELKServiceDispacher();
  std::vector<std::shared_ptr<VELKServiceConfig>> servicesArray_;
};

namespace velk {
// Case-insensitive equality of service identifiers (ASCII).
bool sameServiceId(const std::string& a, const std::string& b);
}  // namespace velk
