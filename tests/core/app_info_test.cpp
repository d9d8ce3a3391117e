/*
 * Checks the application's version facts, the system version as a number, and the identifier kept
 * under one settings key. The last two work on state shared by the whole process, the current
 * device and the standard settings store. They therefore restore the device or remove the key when
 * they are done. The identifier test also removes the key at its start, since a stored value would
 * be returned in place of a new one.
 */
#include "core/app_info_utility.h"

#include <regex>

#include <gtest/gtest.h>

#include "platform/device.h"
#include "platform/settings.h"

namespace {

TEST(AppInfoUtility, VersionFactsComeFromTheInfoList) {
  EXPECT_EQ(VELKAppInfoUtility::currentBundleName(), "com.velk.router");
  EXPECT_EQ(VELKAppInfoUtility::currentBundleVersionString(), "3.2.0");
  EXPECT_DOUBLE_EQ(VELKAppInfoUtility::currentBundleVersionNumber(), 3.2);
  EXPECT_EQ(VELKAppInfoUtility::currentBundleVersionWithBuildNumString(), "3.2.0 build320");
  EXPECT_EQ(VELKAppInfoUtility::currentVersionCode(), 320);
  EXPECT_EQ(VELKAppInfoUtility::getInfoFromPlist("CFBundleVersion"), "320");
  EXPECT_TRUE(VELKAppInfoUtility::getInfoFromPlist("NoSuchKey").is_null());
}

TEST(AppInfoUtility, SystemVersionIsTheDevicesAsANumber) {
  velk::DeviceProfile saved = velk::currentDevice();
  velk::DeviceProfile p = saved;
  p.systemVersion = "10.3.1";
  velk::setCurrentDevice(p);
  // Only the first two parts count: "10.3.1" gives 10.3, as "3.2.0" gives 3.2 above.
  EXPECT_DOUBLE_EQ(VELKAppInfoUtility::systemVersion(), 10.3);
  velk::setCurrentDevice(saved);
}

TEST(AppInfoUtility, IdentifierIsMadeOnceAndThenReadFromTheStore) {
  auto& store = velk::SettingsStore::standard();
  store.removeObject("uuid_cv_ios");
  std::string first = VELKAppInfoUtility::uniqueueIdentifier();
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{32}"))) << first;
  EXPECT_EQ(store.stringForKey("uuid_cv_ios"), first);
  EXPECT_EQ(VELKAppInfoUtility::uniqueueIdentifier(), first);
  store.reload();  // as after a restart
  EXPECT_EQ(VELKAppInfoUtility::uniqueueIdentifier(), first);

  // Whatever is stored is returned; once it is gone a new one is made.
  store.setString("uuid_cv_ios", "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(VELKAppInfoUtility::uniqueueIdentifier(), "0123456789ABCDEF0123456789ABCDEF");
  store.removeObject("uuid_cv_ios");
  std::string second = VELKAppInfoUtility::uniqueueIdentifier();
  EXPECT_EQ(second.size(), 32u);
  // A new identifier is not derived from fixed facts of the device, or the second would equal the
  // first.
  EXPECT_NE(second, first);
  store.removeObject("uuid_cv_ios");
}

}  // namespace
