// The end of the name and password in an address, also in a mistyped one.
#include <gtest/gtest.h>

#include <string>

#include "platform/UserInfo.h"

namespace qx {
namespace {

TEST(UserInfo, AddressIsShownWithoutNameAndPassword) {
  EXPECT_EQ(withoutUserInfo("https://me:sesame@host:8443/path?q#f", "***"),
            "https://***@host:8443/path?q#f");
  EXPECT_EQ(withoutUserInfo("https://me@host", "***"), "https://***@host");
  EXPECT_EQ(userInfoOf("https://me:sesame@host"), "me:sesame");
}

TEST(UserInfo, AddressWithoutOneIsShownAsItIs) {
  for (const std::string address :
       {"", "host", "https://host:1/a?b#c", "https://", "@host", "://@"}) {
    EXPECT_EQ(withoutUserInfo(address, "***"), address);
    EXPECT_EQ(userInfoOf(address), "");
  }
}

TEST(UserInfo, MistypedAddressShowsNoPassword) {
  EXPECT_EQ(withoutUserInfo("me:sesame@host", "***"), "***@host") << "no scheme";
  EXPECT_EQ(withoutUserInfo("https:/me:sesame@host", "***"), "***@host") << "one slash";
  EXPECT_EQ(withoutUserInfo("htps://me:ses ame@host", "***"), "htps://***@host");
  EXPECT_EQ(withoutUserInfo("https://me:ses/ame@host/x", "***"), "https://***@host/x");
  EXPECT_EQ(withoutUserInfo("https://me:ses?ame@host", "***"), "https://***@host");
  EXPECT_EQ(withoutUserInfo("https://me:ses#ame@host", "***"), "https://***@host");
  EXPECT_EQ(withoutUserInfo("https://me:ses@ame@host/a@b", "***"), "https://***@host/a@b");
}

TEST(UserInfo, PasswordOfAnAddressWithoutAPathEndsAtTheLastAt) {
  EXPECT_EQ(withoutUserInfo("http://me:s@sa/me@proxy:1", "***", false), "http://***@proxy:1");
}

}  // namespace
}  // namespace qx
