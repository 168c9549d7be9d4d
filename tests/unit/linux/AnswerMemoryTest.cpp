// The memory that an answer of the backend costs, whatever it holds.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "Classes/StorageGetUploadConfigRequest.h"
#include "fakes/FakeClock.h"
#include "http/MessageClient.h"
#include "platforms/shared/HttpEngine.h"
#include "platforms/shared/NlohmannJson.h"
#include "platforms/shared/OpenSslDigests.h"
#include "platforms/shared/PosixDispatch.h"
#include "platforms/shared/PosixPartFiles.h"
#include "platforms/shared/SystemClock.h"
#include "unit/linux/PeakMemory.h"
#include "unit/linux/ScriptedServer.h"

namespace qx {
namespace {

constexpr std::size_t kLongestAnswer = 1 << 20;

std::string repeated(const std::string& begin, const std::string& part, const std::string& end,
                     std::size_t size = kLongestAnswer) {
  std::string text = begin;
  text.reserve(size);
  while (text.size() + part.size() + end.size() <= size) text += part;
  return text + end;
}

/// Members with different names and the shortest values.
std::string manyMembers(const std::string& value) {
  std::string text = "{";
  for (int i = 0; text.size() < kLongestAnswer - 32; ++i) {
    text += '"' + std::to_string(i) + "\":" + value + ',';
  }
  return text + "\"\":0}";
}

std::string configOf(int scopes, std::size_t tokenLength) {
  std::string text = R"({"upload_token_map":{)";
  for (int i = 0; i < scopes; ++i) {
    text += (i == 0 ? "\"" : ",\"") + std::to_string(i) +
            R"(":{"access_key_id":"AKIAIOSFODNN7EXAMPLE","access_key_secret":)"
            R"("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY","security_token":")" +
            std::string(tokenLength, 't') +
            R"(","expiration":"2030-01-01T00:00:00Z","bucket":"b","region":"us-east-1",)"
            R"("authorized_path":"p/","download_url_prefix":"https://cdn.example.com/"})";
  }
  return text + "}}";
}

TEST(AnswerMemory, NoTextOfTheLongestLengthTakesMoreThan16MiB) {
  for (const std::string& text :
       {repeated("[", "0,", "0]"), repeated("[", "[],", "0]"), repeated("[", "{},", "0]"),
        repeated("[", "\"\",", "0]"), repeated("[", "\"sixteen letters.\",", "0]"),
        repeated("\"", "a", "\""), repeated("\"", "a", ""), repeated("\"", "\\u0001", ""),
        repeated("", "1", ""), repeated("[0.", "1", ""), repeated("[", "1e9,", "0]"),
        repeated("", "[", ""), repeated("", "{\"a\":", ""), manyMembers("0"), manyMembers("{}"),
        manyMembers("[]"), repeated("[[", "0,0,0],[", "0]]"),
        repeated(repeated("{\"a\":[", "0,", "0],\"b\":\"", kLongestAnswer / 8), "b", "")}) {
    NlohmannJson json;
    const Data body(text);
    const long peak = peakKiB([&] { (void)json.decode(body); });
    EXPECT_GE(peak, 0) << text.substr(0, 20);
    EXPECT_LE(peak, 15 * kMiB) << text.substr(0, 20) << "; the text itself takes the 16th";
  }
}

TEST(AnswerMemory, TextWhoseValuesTakeTooMuchIsRefusedByName) {
  NlohmannJson json;
  const auto value = json.decode(Data(repeated("[", "0,", "0]")));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().description, "JSON whose values take more than 8 MiB");
}

class AnswerLimits : public testing::Test {
 protected:
  QXNetworkingResponse answerTo(const std::string& body) {
    ScriptedServer server({answerWith(200, body)});
    HttpMessageClients clients(
        {engine_, digests_, random_, dispatch_.globalQueue(), clock_, json_});
    const auto manager =
        clients.make(Url::parse(server.url()).value(), {{"ACCESS-TOKEN", "t"}}, std::nullopt, true);
    std::promise<QXNetworkingResponse> promise;
    manager->request(std::make_shared<StorageGetUploadConfigRequest>(), std::nullopt, 30, nullptr,
                     [&](const QXNetworkingResponse& response) { promise.set_value(response); });
    return promise.get_future().get();
  }

  FakeClock clock_{1'700'000'000};
  NlohmannJson json_;
  PosixDispatch dispatch_;
  HttpEngine engine_{{}};
  OpenSslDigests digests_;
  SystemRandom random_;
};

TEST_F(AnswerLimits, CredentialsOf500ScopesFit) {
  const auto response = answerTo(configOf(500, 1500));
  ASSERT_FALSE(response.error) << response.error->description;
  const auto* config = dynamic_cast<const StorageGetUploadConfigResponse*>(response.value.get());
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->uploadTokenMap.size(), 500U);
}

TEST_F(AnswerLimits, AnswerBeyondOneMiBIsAnError) {
  std::string body = configOf(1, 100);
  body.append(kLongestAnswer - body.size(), ' ');
  EXPECT_FALSE(answerTo(body).error);
  const auto response = answerTo(body + " ");
  ASSERT_TRUE(response.error);
  EXPECT_EQ(response.error->code, kAnswerTooLarge);
}

}  // namespace
}  // namespace qx
