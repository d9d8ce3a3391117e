// The router's state profile over the JSON API: router.getRouterInfo names the
// sections it wants with a flag each ("1" ask, "0" leave out) and the reply
// carries one object per section, read into VELKRouterStatus.
#pragma once

#include "api/command_table.h"
#include "api/record_fill.h"
#include "session/router_data_records.h"

// The request body is `configDic`, sent as it stands; replace it to ask for
// other sections.
VELK_API_COMMAND(VELKQueryRouterStatusCmd, VELKHttpCommand, .local = "router.getRouterInfo",
                 .cloud = "router/getRouterInfo") {
 public:
  VELKQueryRouterStatusCmd();
  nlohmann::json configDic;

 protected:
  void addBody(nlohmann::json& body) const override {
    if (configDic.is_object()) body.update(configDic);
  }
};

// Reads every section the reply holds, whatever was asked; a "vdata" that is
// no object gives nil.
class VELKRouterStatusParser : public VELKHttpParser {
 public:
  VELK_CLASS_NAME(VELKRouterStatusParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
  // The record of one "vdata" object (null for anything else).
  static std::shared_ptr<VELKRouterStatus> statusFrom(const nlohmann::json& payload);
};
