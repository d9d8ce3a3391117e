// The session as the request road reads it (core/road_session.h): the
// current-router provider's router, mode and bind BSSID, and the account
// manager's signed-in account, read afresh at every request.
#pragma once

namespace velk::session {

// Installs the session's reader in the road; later calls do nothing. The
// provider and the account manager call it when they are first made, and the
// application's start-up before anything else, so that every request of a
// program with a session reads it.
void installRoadSession();

}  // namespace velk::session
