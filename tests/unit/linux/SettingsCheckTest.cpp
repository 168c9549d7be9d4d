// Settings that cannot be used are named with the reason and without passwords.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "contract/TemporaryDirectory.h"
#include "fakes/FakeHost.h"
#include "platforms/linux/LinuxPlatform.h"
#include "unit/linux/TlsServer.h"

namespace qx {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

class SettingsCheckTest : public ::testing::Test {
 protected:
  SettingsCheckTest() { settings_.documentsDirectory = directory_.path(); }

  /// The reason of the only fault, which is a fault of this setting.
  std::string reasonOf(const std::string& setting) {
    const auto faults = LinuxPlatform::check(settings_);
    EXPECT_THAT(faults, SizeIs(1)) << setting;
    if (faults.size() != 1) return "";
    EXPECT_EQ(faults[0].setting, setting);
    return faults[0].reason;
  }
  std::string file(const std::string& name, const std::string& content) const {
    std::ofstream(directory_.path() + "/" + name) << content;
    return directory_.path() + "/" + name;
  }

  const TemporaryDirectory directory_;
  LinuxSettings settings_;
};

TEST_F(SettingsCheckTest, DefaultsAndUsualValuesHaveNoFault) {
  EXPECT_THAT(LinuxPlatform::check(settings_), IsEmpty());
  settings_.documentsDirectory = directory_.path() + "/not/yet/there";
  settings_.storeEndpoint = "http://[::1]:9000/";
  settings_.caFile = file("ca.pem", "a comment\n" + TestAuthority().pem());
  settings_.reachabilityHosts = {"127.0.0.1", "::1", "fe80::1%lo", "store.example", "localhost"};
  for (const char* proxy : {"http://proxy:3128", "proxy:3128", "http://me:secret@proxy", "",
                            "socks5h://127.0.0.1:1080", "https://proxy"}) {
    settings_.proxy = proxy;
    EXPECT_THAT(LinuxPlatform::check(settings_), IsEmpty()) << proxy;
  }
}

TEST_F(SettingsCheckTest, StoreEndpointWithAPathOrQueryIsNamed) {
  for (const char* address :
       {"https://store.example/path", "https://store.example//", "http://127.0.0.1:1/a?b",
        "https://store.example?x", "https://store.example#f"}) {
    settings_.storeEndpoint = address;
    EXPECT_THAT(reasonOf("storeEndpoint"), AllOf(HasSubstr(address), HasSubstr("path or query")));
  }
}

TEST_F(SettingsCheckTest, StoreEndpointThatIsNoAddressIsNamed) {
  for (const char* address : {"", "store.example", "ftp://store.example", "https://",
                              "https://store:0", "https://store:99999", "http://st ore"}) {
    settings_.storeEndpoint = address;
    EXPECT_THAT(reasonOf("storeEndpoint"),
                AllOf(HasSubstr('"' + std::string(address) + '"'), HasSubstr("https://host")));
  }
}

TEST_F(SettingsCheckTest, CaFileWithoutACertificateIsNamed) {
  settings_.caFile = directory_.path() + "/missing.pem";
  EXPECT_THAT(reasonOf("caFile"),
              AllOf(HasSubstr("missing.pem"), HasSubstr("No such file or directory")));
  settings_.caFile = directory_.path();
  EXPECT_THAT(reasonOf("caFile"), HasSubstr("is a directory"));
  settings_.caFile = file("empty.pem", "");
  EXPECT_THAT(reasonOf("caFile"), HasSubstr("no certificate"));
  settings_.caFile =
      file("bad.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  EXPECT_THAT(reasonOf("caFile"), HasSubstr("no certificate"));
}

TEST_F(SettingsCheckTest, ProxyThatCannotBeUsedIsNamed) {
  for (const char* address : {"http://proxy:99999", "htp://proxy:1", "http://", "http://pro xy"}) {
    settings_.proxy = address;
    EXPECT_THAT(reasonOf("proxy"), HasSubstr(address));
  }
}

TEST_F(SettingsCheckTest, PasswordInAMalformedAddressIsNotShown) {
  for (const char* address : {"http://me:secretpw@proxy:99999", "htp://me:secretpw@proxy:1",
                              "http://me:secretpw/x@proxy:99999", "me:secretpw@proxy:99999",
                              "http://me:a@secretpw@proxy:99999"}) {
    settings_.proxy = address;
    EXPECT_THAT(reasonOf("proxy"), AllOf(HasSubstr("...@proxy"), Not(HasSubstr("secretpw"))));
  }
  settings_.proxy.reset();
  settings_.storeEndpoint = "https://me:secretpw@store.example";
  EXPECT_THAT(reasonOf("storeEndpoint"),
              AllOf(HasSubstr("https://...@store.example"), Not(HasSubstr("secretpw"))));
}

TEST_F(SettingsCheckTest, DocumentsDirectoryThatIsNoneIsNamed) {
  settings_.documentsDirectory = "";
  EXPECT_THAT(reasonOf("documentsDirectory"), HasSubstr("empty"));
  settings_.documentsDirectory = std::string("/tmp/a\0b", 8);
  EXPECT_THAT(reasonOf("documentsDirectory"), HasSubstr("NUL"));
  settings_.documentsDirectory = file("plain", "");
  EXPECT_THAT(reasonOf("documentsDirectory"), HasSubstr("is no directory"));
  settings_.documentsDirectory = file("plain", "") + "/below";
  EXPECT_THAT(reasonOf("documentsDirectory"), HasSubstr("Not a directory"));
}

TEST_F(SettingsCheckTest, ReachabilityHostThatIsAnAddressOfAServiceIsNamed) {
  for (const char* host : {"", "https://store.example", "store.example:443", "store/", "a b"}) {
    settings_.reachabilityHosts = {"127.0.0.1", host};
    EXPECT_THAT(reasonOf("reachabilityHosts"), HasSubstr('"' + std::string(host) + '"'));
  }
}

TEST_F(SettingsCheckTest, EveryFaultIsNamed) {
  settings_.storeEndpoint = "https://store.example/path";
  settings_.caFile = "/missing.pem";
  settings_.proxy = "htp://proxy";
  EXPECT_THAT(LinuxPlatform::check(settings_), SizeIs(3));
}

TEST_F(SettingsCheckTest, FaultIsWrittenToTheHostsLoggerAtTheStart) {
  FakeLogger logger;
  settings_.logger = &logger;
  settings_.reachabilityHosts = {"127.0.0.1"};
  { const LinuxPlatform platform(settings_); }
  EXPECT_THAT(logger.records(), IsEmpty());
  settings_.storeEndpoint = "https://store.example/path";
  { const LinuxPlatform platform(settings_); }
  ASSERT_THAT(logger.records(), SizeIs(1));
  EXPECT_EQ(logger.records()[0].level, 5);
  EXPECT_THAT(logger.records()[0].message,
              AllOf(HasSubstr("storeEndpoint"), HasSubstr("https://store.example/path")));
}

}  // namespace
}  // namespace qx
