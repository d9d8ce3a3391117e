/*
 * Supplies a fixed HTML page that shows a waiting text until its script function setViewData
 * replaces the whole body with the report's lines.
 */
#include "sim/report_page.h"

namespace velk::sim {

std::string weeklyReportPage() {
  // The raw string passes the script's quotes and its '\n' to the browser unchanged, so a C++
  // comment put inside would become part of the page. Figures are rounded in the script:
  // hours(7199) gives 1, gigabytes(1610612736) gives "1.5", and a beatUsersCount of 0.87 shows as
  // 87%. A second setViewData call replaces the first one's text, while the call counter goes on.
  return R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>路由器成绩单</title></head>
<body bgcolor="#1b2a4a" text="#f2f5fa">
<h1>路由器成绩单</h1>
<p>成绩单统计中</p>
<script>
var viewDataCalls = 0;
function hours(seconds) { return Math.floor(Number(seconds) / 3600); }
function gigabytes(bytes) { return (Number(bytes) / 1073741824).toFixed(1); }
function names(list) {
  var out = [];
  for (var i = 0; i < list.length; i++) out.push(list[i].deviceName || '未知设备');
  return out.length ? out.join('、') : '无';
}
function setViewData(data) {
  viewDataCalls++;
  console.log('setViewData ' + viewDataCalls);
  var lines = ['路由器成绩单'];
  var user = data.userInfo || {};
  if (user.userName) lines.push(user.userName + '的路由器');
  if (data.score !== undefined) lines.push('本周得分：' + data.score + '分');
  lines.push('打败了' + Math.round(Number(data.beatUsersCount) * 100) + '%的用户');
  if (data.runningTime !== undefined) lines.push('运行时间：' + hours(data.runningTime) + '小时');
  if (data.routerTraffic !== undefined) lines.push('总流量：' + gigabytes(data.routerTraffic) + 'GB');
  if (data.maxSpeed !== undefined) lines.push('最高网速：' + Number(data.maxSpeed).toFixed(1) + 'MB/s');
  if (data.maxDevicesCount !== undefined) lines.push('最多同时在线：' + data.maxDevicesCount + '台设备');
  if (data.protectionAmount !== undefined) lines.push('安全防护：' + data.protectionAmount + '次');
  if (data.insertTime) lines.push('统计日期：' + data.insertTime);
  lines.push('家人设备：' + names(data.otakus || []));
  lines.push('访客设备：' + names(data.guests || []));
  document.body.innerText = lines.join('\n');
}
</script>
</body></html>
)html";
}

}  // namespace velk::sim
