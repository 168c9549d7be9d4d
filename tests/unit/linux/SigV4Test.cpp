#include "s3/SigV4.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "http/UriEncoding.h"
#include "platform/Hex.h"
#include "platforms/shared/OpenSslDigests.h"
#include "s3/StoreAddress.h"

namespace qx {
namespace {

OpenSslDigests digests;

using ::testing::EndsWith;

// ---- The examples that the store's vendor publishes for S3

constexpr std::string_view kS3AccessKey = "AKIAIOSFODNN7EXAMPLE";
constexpr std::string_view kS3SecretKey = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
constexpr std::string_view kEmptyHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string signS3(std::string_view method, std::string_view path, std::string_view query,
                   HTTPHeaders extra, std::string_view hash) {
  SigV4Request request;
  request.method = method;
  request.path = path;
  request.query = query;
  request.headers = std::move(extra);
  request.headers.emplace_back("host", "examplebucket.s3.amazonaws.com");
  request.headers.emplace_back("x-amz-content-sha256", hash);
  request.headers.emplace_back("x-amz-date", "20130524T000000Z");
  request.payloadHash = hash;
  request.region = "us-east-1";
  SigV4Signer signer(digests);
  return signer.authorization(request, "20130524T000000Z", kS3AccessKey, kS3SecretKey);
}

TEST(SigV4, PublishedGetOfARange) {
  EXPECT_EQ(signS3("GET", "/test.txt", "", {{"range", "bytes=0-9"}}, kEmptyHash),
            "AWS4-HMAC-SHA256 "
            "Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(SigV4, PublishedPut) {
  const std::string hash = hex(digests.sha256("Welcome to Amazon S3."));
  EXPECT_EQ(hash, "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
  EXPECT_THAT(signS3("PUT", "/" + percentEncodePath("test$file.text"), "",
                     {{"date", "Fri, 24 May 2013 00:00:00 GMT"},
                      {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
                     hash),
              EndsWith("Signature="
                       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"));
}

TEST(SigV4, PublishedLifecycleQuery) {
  EXPECT_THAT(signS3("GET", "/", "lifecycle=", {}, kEmptyHash),
              EndsWith("Signature="
                       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"));
}

TEST(SigV4, PublishedListQuery) {
  EXPECT_THAT(signS3("GET", "/", "max-keys=2&prefix=J", {}, kEmptyHash),
              EndsWith("Signature="
                       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"));
}

// ---- The general test suite of the signature version

std::string signGeneral(std::string_view method, std::string_view path, HTTPHeaders extra) {
  SigV4Request request;
  request.method = method;
  request.path = path;
  request.headers = {{"host", "example.amazonaws.com"}};
  for (auto& header : extra) request.headers.push_back(std::move(header));
  request.headers.emplace_back("x-amz-date", "20150830T123600Z");
  request.payloadHash = kEmptyHash;
  request.region = "us-east-1";
  request.service = "service";
  SigV4Signer signer(digests);
  const std::string value = signer.authorization(request, "20150830T123600Z", "AKIDEXAMPLE",
                                                 "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
  return value.substr(value.rfind('=') + 1);
}

TEST(SigV4, SuiteGetVanilla) {
  EXPECT_EQ(signGeneral("GET", "/", {}),
            "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31");
}

TEST(SigV4, SuitePostVanilla) {
  EXPECT_EQ(signGeneral("POST", "/", {}),
            "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b");
}

TEST(SigV4, SuiteGetUnreserved) {
  const std::string path =
      percentEncodePath("/-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(signGeneral("GET", path, {}),
            "07ef7494c76fa4850883e2b006601f940f8a34d404d0cfa977f52a65bbf5f24f");
}

TEST(SigV4, SuiteGetUtf8) {
  EXPECT_EQ(signGeneral("GET", percentEncodePath("/\u1234"), {}),
            "8318018e0b0f223aa2bbf98705b62bb787dc9c0e678f255a891fd03141be5d85");
}

TEST(SigV4, SuiteHeaderKeyDuplicate) {
  EXPECT_EQ(
      signGeneral("GET", "/",
                  {{"my-header1", "value2"}, {"my-header1", "value2"}, {"my-header1", "value1"}}),
      "c9d5ea9f3f72853aea855b47ea873832890dbdd183b4468f858259531a5138ea");
}

TEST(SigV4, SuiteHeaderValueTrim) {
  EXPECT_EQ(signGeneral("GET", "/", {{"my-header1", " value1"}, {"my-header2", " \"a   b   c\" "}}),
            "acc3ed3afb60bb290fc8d2dd0098b9911fcaa05412b367055dee359757a9c736");
}

// ---- Against botocore

struct Golden {
  std::string endpoint;
  std::string bucket;
  std::string region;
  std::string method;
  std::string key;
  std::string url;
  HTTPHeaders headers;
  std::string authorization;
};

const std::vector<Golden>& goldenRows() {
  static const std::vector<Golden> rows = {
#include "unit/linux/SigV4Golden.inc"
  };
  return rows;
}

TEST(SigV4, UrlsAndSignaturesAreThoseOfBotocore) {
  ASSERT_EQ(goldenRows().size(), 36u);
  SigV4Signer signer(digests);
  for (const Golden& row : goldenRows()) {
    const auto endpoint = StoreEndpoint::parse(row.endpoint);
    ASSERT_TRUE(endpoint) << row.endpoint;
    const StoreAddress address = addressOf(*endpoint, row.bucket, percentEncodePath(row.key));
    EXPECT_EQ(address.url(), row.url);
    SigV4Request request;
    request.method = row.method;
    request.path = address.path;
    request.headers = row.headers;
    std::string hash;
    std::string host;
    for (const auto& [name, value] : row.headers) {
      if (name == "x-amz-content-sha256") hash = value;
      if (name == "host") host = value;
    }
    EXPECT_EQ(address.authority, host);
    request.payloadHash = hash;
    request.region = row.region;
    EXPECT_EQ(
        signer.authorization(request, sigV4Time(1795219560), "AKIDGOLDEN", "golden/secret+key"),
        row.authorization)
        << row.url;
  }
}

TEST(SigV4, KeysAreNotMixedUpBetweenSecretsDaysRegionsAndServices) {
  SigV4Request request;
  request.method = "GET";
  request.path = "/";
  request.headers = {{"host", "h"}};
  request.payloadHash = kEmptyHash;
  request.region = "us-east-1";
  const auto sign = [&](SigV4Signer& signer, const std::string& time, std::string_view secret,
                        std::string_view region, std::string_view service) {
    request.region = region;
    request.service = service;
    return signer.authorization(request, time, "A", secret);
  };
  const std::vector<std::array<std::string, 4>> cases = {
      {"20261121T000000Z", "secret", "us-east-1", "s3"},
      {"20261122T000000Z", "secret", "us-east-1", "s3"},
      {"20261121T000000Z", "other", "us-east-1", "s3"},
      {"20261121T000000Z", "secret", "us-east-2", "s3"},
      {"20261121T000000Z", "secret", "us-east-1", "sts"},
  };
  // One signer for all requests, used twice, compared with signers that have nothing cached.
  SigV4Signer shared(digests);
  for (int round = 0; round < 2; ++round) {
    for (const auto& [time, secret, region, service] : cases) {
      SigV4Signer fresh(digests);
      EXPECT_EQ(sign(shared, time, secret, region, service),
                sign(fresh, time, secret, region, service));
    }
  }
}

TEST(SigV4, TimeIsBasicIso8601InUtc) {
  EXPECT_EQ(sigV4Time(0), "19700101T000000Z");
  EXPECT_EQ(sigV4Time(951827696), "20000229T123456Z");
  EXPECT_EQ(sigV4Time(4102444799), "20991231T235959Z");
}

TEST(UriEncoding, KeepsOnlyTheUnreserved) {
  EXPECT_EQ(percentEncode("a/b c+d%e~-._\xc3\xa9\x01"), "a%2Fb%20c%2Bd%25e~-._%C3%A9%01");
  EXPECT_EQ(percentEncodePath("a//b c"), "a//b%20c");
  EXPECT_EQ(percentEncode(std::string_view("\0", 1)), "%00");
}

}  // namespace
}  // namespace qx
