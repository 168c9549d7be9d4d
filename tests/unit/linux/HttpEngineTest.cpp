#include "platforms/shared/HttpEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "http/Headers.h"
#include "unit/linux/ScriptedServer.h"

namespace qx {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::future<HttpAnswer> start(HttpEngine& engine, HttpRequest request) {
  auto promise = std::make_shared<std::promise<HttpAnswer>>();
  engine.send(std::move(request),
              [promise](HttpAnswer answer) { promise->set_value(std::move(answer)); });
  return promise->get_future();
}

HttpAnswer exchange(HttpEngine& engine, HttpRequest request) {
  return start(engine, std::move(request)).get();
}

HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

HttpRequest put(std::string url, std::vector<Data> body) {
  HttpRequest request = get(std::move(url));
  request.method = "PUT";
  request.body = std::move(body);
  return request;
}

std::int64_t transportCode(int curlCode) {
  return 1000 + curlCode;
}

TEST(HttpEngine, AnswerCarriesStatusHeadersAndBody) {
  ScriptedServer server({answerWith(418, "short and stout", "X-Pot:  tea \r\n")});
  HttpEngine engine({});
  const HttpAnswer answer = exchange(engine, get(server.url() + "/pot?lid=on"));
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.status, 418);
  EXPECT_TRUE(answer.begun);
  EXPECT_TRUE(answer.framed);
  EXPECT_EQ(answer.header("x-pot"), "tea");
  EXPECT_EQ(answer.header("x-cup"), std::nullopt);
  EXPECT_EQ(answer.body, "short and stout");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target, "/pot?lid=on");
}

TEST(HttpEngine, PathIsSentAsItStands) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  exchange(engine, get(server.url() + "/a/./b//c/../d%2F/."));
  EXPECT_EQ(server.requests()[0].target, "/a/./b//c/../d%2F/.");
}

TEST(HttpEngine, BodyPiecesArriveInOrderWithTheirExactLength) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  exchange(engine,
           put(server.url() + "/o", {Data(std::string("one,")), Data(),
                                     Data(std::string(100000, 'x')), Data(std::string(",two"))}));
  const SeenRequest request = server.requests()[0];
  EXPECT_EQ(request.body, "one," + std::string(100000, 'x') + ",two");
  EXPECT_EQ(request.headers.at("content-length"), "100008");
  EXPECT_EQ(request.headers.count("expect"), 0u);
  EXPECT_EQ(request.headers.count("transfer-encoding"), 0u);
  EXPECT_EQ(request.headers.count("content-type"), 0u);
}

TEST(HttpEngine, TinyBodyIsSentWithoutATypeUnlessTheRequestBringsOne) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  exchange(engine, put(server.url() + "/o", {Data(std::string("tiny"))}));
  HttpRequest typed = put(server.url() + "/o", {Data(std::string("{}"))});
  typed.method = "POST";
  typed.headers = {{"Content-Type", "application/json"}};
  exchange(engine, std::move(typed));
  const auto requests = server.requests();
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].body, "tiny");
  EXPECT_EQ(requests[0].headers.at("content-length"), "4");
  EXPECT_EQ(requests[0].headers.count("content-type"), 0u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "{}");
  EXPECT_EQ(requests[1].headers.at("content-type"), "application/json");
}

TEST(HttpEngine, RequestsOfEveryKindAndSizeFollowEachOther) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  const std::vector<std::string> bodies = {
      "tiny",       std::string(100000, 'x'),   "",
      "tiny again", std::string(16 << 10, 'y'), std::string((16 << 10) + 1, 'z')};
  for (const std::string& body : bodies) {
    exchange(engine, put(server.url() + "/o", {Data(std::string(body))}));
    exchange(engine, get(server.url() + "/o"));
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2 * bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(requests[2 * i].method, "PUT");
    EXPECT_EQ(requests[2 * i].body, bodies[i]);
    EXPECT_EQ(requests[2 * i + 1].method, "GET");
    EXPECT_EQ(requests[2 * i + 1].body, "");
  }
}

TEST(HttpEngine, EmptyPutAndPostSendLengthZero) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  exchange(engine, put(server.url() + "/o", {}));
  HttpRequest post = put(server.url() + "/o", {});
  post.method = "POST";
  exchange(engine, std::move(post));
  EXPECT_EQ(server.requests()[0].headers.at("content-length"), "0");
  EXPECT_EQ(server.requests()[1].headers.at("content-length"), "0");
  EXPECT_EQ(server.requests()[1].method, "POST");
}

TEST(HttpEngine, OnlyALargeBodyExpectsContinue) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  exchange(engine, put(server.url() + "/o", {Data(std::string(kMiB - 1, 'x'))}));
  exchange(engine, put(server.url() + "/o", {Data(std::string(kMiB, 'y'))}));
  const auto requests = server.requests();
  EXPECT_EQ(requests[0].headers.count("expect"), 0u);
  EXPECT_EQ(requests[1].headers.at("expect"), "100-continue");
  EXPECT_EQ(requests[1].body, std::string(kMiB, 'y'));
}

TEST(HttpEngine, LargeBodyGoesOutAlsoWhenTheServerNeverSaysContinue) {
  Turn turn;
  turn.allowContinue = false;
  ScriptedServer server({turn});
  HttpEngine engine({});
  const HttpAnswer answer =
      exchange(engine, put(server.url() + "/o", {Data(std::string(2 * kMiB, 'y'))}));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(server.requests()[0].body.size(), 2 * kMiB);
}

TEST(HttpEngine, RefusalInsteadOfContinueEndsTheUpload) {
  Turn turn = answerWith(403, "no", "Connection: close\r\n");
  turn.read = Turn::Read::head;
  turn.then = Turn::Then::close;
  ScriptedServer server({turn});
  HttpEngine engine({});
  const HttpAnswer answer =
      exchange(engine, put(server.url() + "/o", {Data(std::string(64 * kMiB, 'y'))}));
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.body, "no");
}

TEST(HttpEngine, SecondRequestUsesTheSameConnection) {
  ScriptedServer server({answerWith(200, "a")});
  HttpEngine engine({});
  exchange(engine, get(server.url() + "/1"));
  exchange(engine, put(server.url() + "/2", {Data(std::string("x"))}));
  const HttpAnswer answer = exchange(engine, get(server.url() + "/3"));
  EXPECT_EQ(answer.body, "a");
  EXPECT_EQ(server.requests()[2].method, "GET");
  EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpEngine, ConnectionClosedWhileIdleIsReplacedAndTheBodySentAgain) {
  Turn closing;
  closing.then = Turn::Then::close;
  ScriptedServer server({closing, Turn()});
  HttpEngine engine({});
  exchange(engine, get(server.url() + "/1"));
  const HttpAnswer answer = exchange(engine, put(server.url() + "/2", {Data(std::string("body"))}));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(server.requests()[1].body, "body");
}

// The libcurl handle has been used before, too, for a body that it was given whole.
TEST(HttpEngine, ConnectionLostInTheMiddleOfABodyIsReplacedAndTheBodySentFromItsStart) {
  Turn lost;
  lost.read = Turn::Read::head;
  lost.answer.clear();
  // Gives the body time to be on its way.
  lost.pieces = 1;
  lost.pieceIntervalMs = 50;
  lost.then = Turn::Then::reset;
  ScriptedServer server({Turn(), lost, Turn()});
  HttpEngine engine({});
  exchange(engine, put(server.url() + "/1", {Data(std::string("tiny"))}));
  std::string body;
  for (int i = 0; i < 100'000; ++i) body += std::to_string(i);
  HttpRequest request = put(server.url() + "/2", {Data(std::string(body))});
  request.idleTimeoutSeconds = 5;
  const HttpAnswer answer = exchange(engine, std::move(request));
  EXPECT_EQ(answer.error, std::nullopt);
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.requests()[2].connection, 1u);
  EXPECT_TRUE(server.requests()[2].body == body);
}

TEST(HttpEngine, BurstIsAnsweredOverABoundedNumberOfConnections) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  std::vector<std::future<HttpAnswer>> answers;
  for (int i = 0; i < 500; ++i) answers.push_back(start(engine, get(server.url() + "/n")));
  for (auto& answer : answers) EXPECT_EQ(answer.get().status, 200);
  EXPECT_EQ(server.requests().size(), 500u);
  EXPECT_LE(server.connections(), 32u);
}

TEST(HttpEngine, SendsOurUserAgentUnlessTheRequestBringsOne) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  exchange(engine, get(server.url() + "/"));
  HttpRequest request = get(server.url() + "/");
  request.headers = {{"User-Agent", "mine/1"}};
  exchange(engine, std::move(request));
  EXPECT_THAT(server.requests()[0].headers.at("user-agent"),
              ::testing::MatchesRegex("QXAwsUploader/[0-9.]+"));
  EXPECT_EQ(libraryUserAgent(), server.requests()[0].headers.at("user-agent"));
  EXPECT_EQ(server.requests()[1].headers.at("user-agent"), "mine/1");
}

TEST(HttpEngine, HeaderWithoutValueIsSentEmpty) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  HttpRequest request = get(server.url() + "/");
  request.headers = {{"X-Empty", ""}};
  exchange(engine, std::move(request));
  EXPECT_EQ(server.requests()[0].headers.at("x-empty"), "");
}

TEST(HttpEngine, HeaderOfBlanksIsSentEmptyAndNotLeftOut) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  HttpRequest request = get(server.url() + "/");
  request.headers = {{"X-Blank", "  \t"}};
  exchange(engine, std::move(request));
  EXPECT_EQ(server.requests()[0].headers.at("x-blank"), "");
}

TEST(HttpEngine, HeaderInjectionIsRefusedBeforeAnythingIsSent) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  const std::vector<HTTPHeaders> bad = {
      {{"X-A", "1\r\nX-B: 2"}}, {{"X-A", "1\n"}}, {{"X-A", std::string("a\0b", 3)}},
      {{"X-A: 1\r\nX-B", "2"}}, {{"X A", "1"}},   {{"", "1"}}};
  for (const HTTPHeaders& headers : bad) {
    HttpRequest request = get(server.url() + "/");
    request.headers = headers;
    const HttpAnswer answer = exchange(engine, std::move(request));
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.failure, HttpFailure::other);
    EXPECT_EQ(answer.error->code, transportCode(43));
    EXPECT_THAT(answer.error->description, Not(HasSubstr("2")));
  }
  const HttpAnswer answer = exchange(engine, get(server.url() + "/ HTTP/1.1\r\nX-B: 2"));
  EXPECT_EQ(answer.error->code, transportCode(3));
  EXPECT_EQ(server.connections(), 0u);
}

TEST(HttpEngine, WhatIsNoHttpUrlIsRefused) {
  HttpEngine engine({});
  for (const char* url : {"", "no url at all", "file:///etc/hostname", "httpx://h/", "ht://h/",
                          "//h/", "http://", "https:///path"}) {
    const HttpAnswer answer = exchange(engine, get(url));
    EXPECT_EQ(answer.failure, HttpFailure::other) << url;
  }
  EXPECT_EQ(exchange(engine, get("http://127.0.0.1/" + std::string(70000, 'x'))).error->code,
            transportCode(3));
}

TEST(HttpEngine, RedirectIsHandedBack) {
  ScriptedServer elsewhere({Turn()});
  ScriptedServer server({answerWith(301, "", "Location: " + elsewhere.url() + "/\r\n")});
  HttpEngine engine({});
  const HttpAnswer answer = exchange(engine, get(server.url() + "/"));
  EXPECT_EQ(answer.status, 301);
  EXPECT_EQ(answer.header("location"), elsewhere.url() + "/");
  EXPECT_EQ(elsewhere.connections(), 0u);
}

TEST(HttpEngine, RefusedConnectionIsAConnectionFailure) {
  std::string url;
  {
    ScriptedServer gone({Turn()});
    url = gone.url();
  }
  HttpEngine engine({});
  const HttpAnswer answer = exchange(engine, get(url + "/"));
  EXPECT_EQ(answer.failure, HttpFailure::connection);
  EXPECT_EQ(answer.error->domain, "Transport");
  EXPECT_EQ(answer.error->code, transportCode(7));
  EXPECT_FALSE(answer.begun);
}

TEST(HttpEngine, ResetConnectionIsAConnectionFailure) {
  Turn turn;
  turn.answer.clear();
  turn.then = Turn::Then::reset;
  ScriptedServer server({turn});
  HttpEngine engine({});
  const HttpAnswer answer = exchange(engine, get(server.url() + "/"));
  EXPECT_EQ(answer.failure, HttpFailure::connection);
  EXPECT_FALSE(answer.begun);
}

TEST(HttpEngine, TruncatedAnswerIsAConnectionFailure) {
  Turn turn;
  turn.answer = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf";
  turn.then = Turn::Then::close;
  ScriptedServer server({turn});
  HttpEngine engine({});
  const HttpAnswer answer = exchange(engine, get(server.url() + "/"));
  EXPECT_EQ(answer.failure, HttpFailure::connection);
  EXPECT_EQ(answer.error->code, transportCode(18));
  EXPECT_TRUE(answer.begun);
}

TEST(HttpEngine, AnswerThatEndsWithTheConnectionIsNotFramed) {
  Turn turn;
  turn.answer = "HTTP/1.1 200 OK\r\n\r\nwho knows";
  turn.then = Turn::Then::close;
  ScriptedServer server({turn});
  HttpEngine engine({});
  const HttpAnswer answer = exchange(engine, get(server.url() + "/"));
  EXPECT_EQ(answer.body, "who knows");
  EXPECT_FALSE(answer.framed);
}

TEST(HttpEngine, GarbageInsteadOfHttpIsAnError) {
  Turn turn;
  turn.answer = "SSH-2.0-OpenSSH\r\n\r\n";
  turn.then = Turn::Then::close;
  ScriptedServer server({turn});
  HttpEngine engine({});
  EXPECT_TRUE(exchange(engine, get(server.url() + "/")).error);
}

TEST(HttpEngine, SilentServerRunsIntoTheIdleTimeout) {
  Turn turn;
  turn.answer.clear();
  turn.then = Turn::Then::stall;
  ScriptedServer server({turn});
  HttpEngine engine({});
  HttpRequest request = get(server.url() + "/");
  request.idleTimeoutSeconds = 0.2;
  const HttpAnswer answer = exchange(engine, std::move(request));
  EXPECT_EQ(answer.failure, HttpFailure::timeout);
  EXPECT_EQ(answer.error->code, transportCode(28));
  EXPECT_FALSE(answer.begun);
  EXPECT_GE(answer.elapsedSeconds, 0.2);
  EXPECT_LT(answer.elapsedSeconds, 5);
}

TEST(HttpEngine, ContinueAloneIsNoAnswer) {
  Turn turn;
  turn.answer = "HTTP/1.1 100 Continue\r\n\r\n";
  turn.read = Turn::Read::head;
  turn.then = Turn::Then::stall;
  ScriptedServer server({turn});
  HttpEngine engine({});
  // The body is larger than the sockets' buffers, so that it cannot be sent whole.
  HttpRequest request = put(server.url() + "/", {Data(std::string(64 * kMiB, 'x'))});
  request.idleTimeoutSeconds = 0.2;
  const HttpAnswer answer = exchange(engine, std::move(request));
  EXPECT_EQ(answer.failure, HttpFailure::timeout);
  EXPECT_FALSE(answer.begun);
}

TEST(HttpEngine, SilenceInTheMiddleOfTheBodyRunsIntoTheIdleTimeout) {
  Turn turn;
  turn.answer = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf";
  turn.then = Turn::Then::stall;
  ScriptedServer server({turn});
  HttpEngine engine({});
  HttpRequest request = get(server.url() + "/");
  request.idleTimeoutSeconds = 0.2;
  const HttpAnswer answer = exchange(engine, std::move(request));
  EXPECT_EQ(answer.failure, HttpFailure::timeout);
  EXPECT_TRUE(answer.begun);
}

TEST(HttpEngine, SlowButSteadyAnswerOutlivesTheIdleTimeout) {
  Turn turn;
  turn.answer = "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n";
  turn.piece = "x";
  turn.pieces = 30;
  turn.pieceIntervalMs = 20;
  ScriptedServer server({turn});
  HttpEngine engine({});
  HttpRequest request = get(server.url() + "/");
  request.idleTimeoutSeconds = 0.4;
  const HttpAnswer answer = exchange(engine, std::move(request));
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.body, std::string(30, 'x'));
  EXPECT_GT(answer.elapsedSeconds, 0.4);
}

// The whole body is in the kernel's buffers long before the server has read it.
TEST(HttpEngine, BodyThatIsReadSlowlyButSteadilyOutlivesTheIdleTimeout) {
  Turn turn;
  turn.readIntervalMs = 25;
  ScriptedServer server({turn});
  HttpEngine engine({});
  HttpRequest request = put(server.url() + "/", {Data(std::string(3 * kMiB, 'x'))});
  request.idleTimeoutSeconds = 0.4;
  const HttpAnswer answer = exchange(engine, std::move(request));
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_GT(answer.elapsedSeconds, 0.8);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body.size(), 3 * kMiB);
}

TEST(HttpEngine, SlowButSteadyAnswerRunsIntoTheTotalTimeout) {
  Turn turn;
  turn.answer = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
  turn.piece = "x";
  turn.pieces = 100000;
  turn.pieceIntervalMs = 10;
  ScriptedServer server({turn});
  HttpEngine engine({});
  HttpRequest request = get(server.url() + "/");
  request.totalTimeoutSeconds = 0.3;
  const HttpAnswer answer = exchange(engine, std::move(request));
  EXPECT_EQ(answer.failure, HttpFailure::timeout);
  EXPECT_GE(answer.elapsedSeconds, 0.3);
}

TEST(HttpEngine, ErrorAnswerBeyondTheLimitIsCutAndIsTheAnswer) {
  Turn turn;
  turn.answer = "HTTP/1.1 500 Oops\r\nContent-Length: 1000000\r\n\r\n";
  turn.piece = std::string(1000, 'x');
  turn.pieces = 1000;
  ScriptedServer server({turn});
  HttpEngine engine({});
  HttpRequest request = get(server.url() + "/");
  request.bodyLimit = 5000;
  const HttpAnswer answer = exchange(engine, std::move(request));
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, std::string(5000, 'x'));
}

TEST(HttpEngine, DefaultLimitIsSixteenMebibytes) {
  Turn exact;
  exact.answer = "HTTP/1.1 200 OK\r\nContent-Length: 16777216\r\n\r\n";
  exact.piece = std::string(kMiB, 'x');
  exact.pieces = 16;
  Turn over;
  over.answer = "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\ny";
  over.piece = exact.piece;
  over.pieces = 16;
  ScriptedServer server({exact, over});
  HttpEngine engine({});
  EXPECT_EQ(exchange(engine, get(server.url() + "/")).body.size(), 16 * kMiB);
  EXPECT_EQ(exchange(engine, get(server.url() + "/")).error->code, kAnswerTooLarge);
}

TEST(HttpEngine, SinkTakesTheBodyOfASuccessOnly) {
  ScriptedServer server({answerWith(200, "kept"), answerWith(404, "said")});
  HttpEngine engine({});
  std::string taken;
  HttpRequest request = get(server.url() + "/");
  request.sink = [&](std::string_view bytes) {
    taken += bytes;
    return true;
  };
  const HttpAnswer found = exchange(engine, request);
  EXPECT_EQ(found.body, "");
  const HttpAnswer missing = exchange(engine, request);
  EXPECT_EQ(missing.body, "said");
  EXPECT_EQ(taken, "kept");
}

TEST(HttpEngine, SinkThatRefusesEndsTheRequest) {
  ScriptedServer server({answerWith(200, "body")});
  HttpEngine engine({});
  HttpRequest request = get(server.url() + "/");
  request.sink = [](std::string_view) { return false; };
  const HttpAnswer answer = exchange(engine, std::move(request));
  EXPECT_EQ(answer.failure, HttpFailure::other);
  EXPECT_EQ(answer.error->code, transportCode(23));
}

TEST(HttpEngine, ProgressCountsTheBytesOfTheBody) {
  ScriptedServer server({answerWith(200, std::string(100000, 'd'))});
  HttpEngine engine({});
  using Report = std::pair<std::int64_t, std::int64_t>;
  std::vector<Report> sent;
  HttpRequest upload = put(server.url() + "/", {Data(std::string(200000, 'u'))});
  upload.progress = [&](std::int64_t done, std::int64_t total) { sent.push_back({done, total}); };
  exchange(engine, std::move(upload));
  EXPECT_THAT(sent, ::testing::Contains(Report(200000, 200000)));

  std::vector<Report> received;
  HttpRequest download = get(server.url() + "/");
  download.sink = [](std::string_view) { return true; };
  download.progress = [&](std::int64_t done, std::int64_t total) {
    received.push_back({done, total});
  };
  exchange(engine, std::move(download));
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), Report(100000, 100000));
}

TEST(HttpEngine, DelayedRequestStartsLater) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  HttpRequest later = get(server.url() + "/later");
  later.delaySeconds = 0.2;
  auto second = start(engine, std::move(later));
  auto first = start(engine, get(server.url() + "/now"));
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(second.get().status, 200);
  EXPECT_EQ(server.requests()[0].target, "/now");
  EXPECT_EQ(server.requests()[1].target, "/later");
}

TEST(HttpEngine, DestructionEndsEveryRequestExactlyOnce) {
  Turn turn;
  turn.answer.clear();
  turn.then = Turn::Then::stall;
  ScriptedServer server({turn});
  constexpr std::size_t kRequests = 40;
  std::vector<int> answers(kRequests + 2, 0);
  {
    HttpEngine engine({});
    for (std::size_t i = 0; i < kRequests; ++i) {
      // More requests than may be under way at once, and one that has yet to begin.
      HttpRequest request = get(server.url() + "/");
      if (i == 0) request.delaySeconds = 3600;
      engine.send(std::move(request), [&answers, &engine, &server, i](HttpAnswer answer) {
        EXPECT_EQ(answer.error->domain, "Transport");
        ++answers[i];
        if (i > 1) return;
        // A request that a handler sends now ends as well.
        engine.send(get(server.url() + "/"), [&answers, i](HttpAnswer last) {
          EXPECT_TRUE(last.error);
          ++answers[kRequests + i];
        });
      });
    }
    server.waitForRequests(32);
  }
  EXPECT_THAT(answers, ::testing::Each(1));
}

TEST(HttpEngine, StoppedEngineRefusesWhatIsSentLater) {
  ScriptedServer server({Turn()});
  HttpEngine engine({});
  engine.stop();
  const HttpAnswer answer = exchange(engine, get(server.url() + "/"));
  EXPECT_EQ(answer.failure, HttpFailure::other);
  EXPECT_EQ(answer.error->code, transportCode(42));
  EXPECT_EQ(server.connections(), 0u);
}

TEST(HttpEngine, ErrorNamesNoPasswordOfTheProxy) {
  for (const char* proxy : {"http://me:secretpw@proxy:99999", "htp://me:secretpw@proxy:1"}) {
    HttpEngine engine({std::nullopt, proxy, std::nullopt});
    const HttpAnswer answer = exchange(engine, get("http://store.invalid/o"));
    ASSERT_TRUE(answer.error);
    EXPECT_THAT(answer.error->description, HasSubstr("...@proxy"));
    EXPECT_THAT(answer.error->description, Not(HasSubstr("secretpw")));
  }
}

TEST(HttpEngine, ProxyOfTheSettingsIsUsedAndTheEnvironmentIgnored) {
  ScriptedServer wrong({answerWith(500)});
  ScriptedServer proxy({answerWith(200, "through the proxy")});
  ScriptedServer direct({answerWith(200, "direct")});
  ::setenv("http_proxy", wrong.url().c_str(), 1);
  ::setenv("no_proxy", "*", 1);
  HttpEngine plain({});
  EXPECT_EQ(exchange(plain, get(direct.url() + "/")).body, "direct");
  HttpEngine proxied({std::nullopt, proxy.url(), "localhost"});
  EXPECT_EQ(exchange(proxied, get("http://store.invalid/o")).body, "through the proxy");
  EXPECT_EQ(proxy.requests()[0].target, "http://store.invalid/o");
  const std::string local = "http://localhost:" + std::to_string(direct.port()) + "/";
  EXPECT_EQ(exchange(proxied, get(local)).body, "direct");
  EXPECT_EQ(wrong.connections(), 0u);
}

}  // namespace
}  // namespace qx
