// Every key of the settings store and every item of the secure store that the
// application uses, with its owner. Features write their keys through these
// names only. Keys with "%@" are formats: the placeholders are filled as said.
#pragma once

namespace velk::settings_keys {

// --- App core ---
// 2 once the application has started before; absent or another integer means
// first run, which wipes the account record and the password list and then
// stores 2 (a damaged settings file or a mark that is no integer wipes nothing).
inline constexpr const char* kFirstTimeInstalledApp = "first_time_installed_app";
// YES while a screen is shown that must not be interrupted by pop-ups (cleared at every launch).
inline constexpr const char* kNotAllowPop = "kNotAllowPop";
// YES after the phone's model facts have been reported to the cloud once.
inline constexpr const char* kModelUpdate = "modelUpdate";
// The phone's stable identifier.
inline constexpr const char* kUuidCvIos = "uuid_cv_ios";
// The account name last entered on the sign-in or SMS registration screen.
inline constexpr const char* kAccountName = "account name";
// The router's login token from the last local login ("tokenid"); request header "token_id".
inline constexpr const char* kTokenId = "token_id";
// An encrypted record read by getQT; nothing writes it.
inline constexpr const char* kRouterQtStorage = "router qt storage";
// The security centre's switch for checking passwords as they are typed (default YES).
inline constexpr const char* kWifiDetect = "key for wifi detect";
// YES until the first successful local login, one flag for all routers (default YES).
inline constexpr const char* kRouterFirstLogin = "key for router first login";
// The radio-power position last chosen (default -1).
inline constexpr const char* kRadioPowerPos = "key for router radio power pos";
// The last honour-roll image address.
inline constexpr const char* kHonorImageUrl = "hornor_image_url";
// The children's-time feature has not been opened yet (default YES).
inline constexpr const char* kFirstUseChildrenMode = "first use children mode";
// The guest touch-to-connect list has not been opened yet (default YES).
inline constexpr const char* kFirstUseTesk = "first use tesk";
// {"stateQL": integer, "mac": text}: the touch-to-connect state and its router.
inline constexpr const char* kQuickLinkState = "quick link state";
inline constexpr const char* kQuickLinkStateValue = "stateQL";
inline constexpr const char* kQuickLinkStateMac = "mac";
// The push device token last received.
inline constexpr const char* kRouterDeviceToken = "router device token";

// --- Repeater, wireless WAN and smart-device link ---
// The extenders seen on the home network.
inline constexpr const char* kLocalFoundRepeters = "localFoundRepeters";

// --- Home screen, app centre and sharing ---
inline constexpr const char* kHasShowNeedRemoteLogin = "hasShowNeedRemoteLogin";
// The user agent of the web views (registered default, never stored).
inline constexpr const char* kUserAgent = "UserAgent";
inline constexpr const char* kWeiboId = "key for weibo id";
inline constexpr const char* kWeiboAccessKey = "key for access key";

// --- Storage and photo backup (%@: account id, then the router's BSSID without "-") ---
inline constexpr const char* kDiskInfosFormat = "diskInfos_%@";
inline constexpr const char* kPluginPathFormat = "pluginPath_%@_%@";
inline constexpr const char* kFolderPathFormat = "folderPath_%@_%@";
inline constexpr const char* kBackUpInfoFormat = "backUpInfo%@_%@";
inline constexpr const char* kStorageHasLanuched = "storageHasLanuched";

// --- Cloud device identification ---
inline constexpr const char* kHandwardenUUID = "HandwardenUUID";

// --- Connected devices, security centre and command set (accessors without callers) ---
inline constexpr const char* kDeviceListFormat = "device_list_%@";  // %@: the router's MAC
inline constexpr const char* kIsFirstUpdate = "isFirstUpdate";
inline constexpr const char* kDeviceList = "device_list";

// --- Router session ---
// Reserved for an administrator password in plain text. Never written: the
// password lives only in the secure store (see secure_items::kRouterAdminPsw).
inline constexpr const char* kRouterAdminPsw = "router_admin_psw";

}  // namespace velk::settings_keys

namespace velk::secure_items {

// The administrator password of the cloud router list's records (one for all,
// encrypted with the password-list key).
inline constexpr const char* kRouterAdminPsw = "router_admin_psw";

// The account record (encrypted with the account key).
inline constexpr const char* kRouterAccountStorage = "router account storage";
// The administrator-password list (encrypted with the password-list key).
inline constexpr const char* kRouterPasswords = "VELKROUTER_IP";
// The saved router (encrypted with the router-record key).
inline constexpr const char* kRouter = "ROUTER";
// The last router chosen per account (encrypted with the account key).
inline constexpr const char* kRouterLast = "ROUTER_LAST";

}  // namespace velk::secure_items
