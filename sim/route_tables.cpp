// The list of command tables; a new group of commands adds its table here.
#include "sim/routes.h"

namespace velk::sim {

std::vector<std::span<const RouterRoute>> routerRouteTables() { return {identityRouterRoutes()}; }

std::vector<std::span<const CloudRoute>> cloudRouteTables() { return {accountCloudRoutes()}; }

std::vector<std::span<const JsonApiRoute>> jsonApiRouteTables() { return {accountJsonApiRoutes()}; }

}  // namespace velk::sim
