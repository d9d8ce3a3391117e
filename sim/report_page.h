// The maker's report web host: the weekly report page that the application
// fills through its script function setViewData(data).
#pragma once

#include <string>

namespace velk::sim {

inline constexpr const char* kWeeklyReportPagePath = "/client_transcriptst.html";
// The page's markup: its script shows the figures and devices it is given and
// counts the calls on the console ("setViewData N").
std::string weeklyReportPage();

}  // namespace velk::sim
