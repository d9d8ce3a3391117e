// Plain-HTTP pages of the simulated Internet, served on the identification
// service's listener: the DNS test page ("/dns_test.html" answers "dns test")
// and files for download speed measurements ("/speedtest/<bytes>.bin"),
// served at the home line's rate.
#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velk::sim::web {

// The home line's rate in Mbit/s; 0: no limit of its own. Process-wide.
void setLineMbit(double mbit);
double lineMbit();
// The line's rate in bytes per second, 0 without a limit.
double lineBytesPerSecond();
// What the DNS test page answers ("dns test" unless changed).
void setDnsTestBody(std::string body);

// Serves the request when it is one of these pages; false otherwise.
bool serve(const httplib::Request& req, httplib::Response& res);

}  // namespace velk::sim::web
