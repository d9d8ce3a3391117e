// The list of command tables; a new group of commands adds its table here.
#include "sim/routes.h"

namespace velk::sim {

// The spans refer to the groups' own tables and copy no routes; only the vector is built anew on
// each call.
std::vector<std::span<const RouterRoute>> routerRouteTables() { return {identityRouterRoutes(), wifiScheduleRouterRoutes(), wifiRouterRoutes(), storageRouterRoutes(), wanRouterRoutes(), repeaterRouterRoutes(), speedtestRouterRoutes(), securityRouterRoutes(), devicesRouterRoutes(), systemRouterRoutes(), smartLinkRouterRoutes()}; }

// Identity, storage and smart link have router commands but no cloud table; the account group
// stands only here and among the JSON API tables.
std::vector<std::span<const CloudRoute>> cloudRouteTables() { return {accountCloudRoutes(), wifiScheduleCloudRoutes(), wifiCloudRoutes(), wanCloudRoutes(), repeaterCloudRoutes(), speedtestCloudRoutes(), securityCloudRoutes(), devicesCloudRoutes(), systemCloudRoutes()}; }

std::vector<std::span<const JsonApiRoute>> jsonApiRouteTables() {
  return {accountJsonApiRoutes(), devicesJsonApiRoutes(), systemJsonApiRoutes(), routerJsonApiRoutes()};
}

}  // namespace velk::sim
