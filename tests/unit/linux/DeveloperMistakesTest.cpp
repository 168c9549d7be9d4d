// The lines for a host's developer about the usual mistakes.
#include "platforms/shared/DeveloperMistakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "contract/TemporaryDirectory.h"
#include "fakes/FakeHost.h"
#include "platforms/linux/LinuxPlatform.h"
#include "platforms/shared/Mediator.h"

namespace qx {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

/// A target that reports a mistake in one action and knows no other action.
class Strict : public MediatorTarget {
 public:
  bool performAction(std::string_view action, const Dictionary& /*parameters*/) override {
    return action == "Action_A:";
  }
  std::vector<std::string> mistakes(std::string_view action,
                                    const Dictionary& parameters) override {
    if (action != "Action_A:" || parameters.contains("key")) return {};
    return {"\"Action_A:\" misses \"key\", a text."};
  }
};

/// A host in production, whose logger gets no records.
struct World {
  World() {
    mediator.answer("QXConfig_currentEnvironmentIsProduction", [] { return Value(true); });
    mediator.registerTarget("Target_X", [] { return std::make_unique<Strict>(); });
  }
  std::vector<std::string> lines;
  FakeLogger logger;
  DeveloperMistakes mistakes{[this](const std::string& line) { lines.push_back(line); }};
  Mediator mediator{&logger, &mistakes};
};

struct Row {
  std::string name;
  std::function<void(World&)> make;
  std::vector<std::string> lines;
  friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
};

/// The lines after the host has answered `selector` twice.
std::function<void(World&)> answers(const std::string& selector, const Value& answer) {
  return [=](World& world) {
    world.mediator.answer(selector, [answer] { return answer; });
    world.mediator.perform(selector, {});
    world.mediator.perform(selector, {});
  };
}

std::function<void(World&)> asks(const std::string& selector) {
  return [=](World& world) {
    world.mediator.perform(selector, {});
    world.mediator.perform(selector, {});
  };
}

std::function<void(World&)> sends(const std::string& target, const std::string& action,
                                  const Dictionary& parameters = {}) {
  return [=](World& world) {
    world.mediator.performTarget(target, action, parameters);
    world.mediator.performTarget(target, action, parameters);
  };
}

/// A host that does not say which environment it runs in.
std::function<void(World&)> asksWithoutEnvironment(bool hasLogger) {
  return [=](World& world) {
    Mediator mediator(hasLogger ? &world.logger : nullptr, &world.mistakes);
    mediator.perform("QXConfig_currentEnvironmentIsProduction", {});
  };
}

class UsualMistakes : public testing::TestWithParam<Row> {};

TEST_P(UsualMistakes, IsToldInOneLine) {
  World world;
  GetParam().make(world);
  EXPECT_THAT(world.lines, ElementsAreArray(GetParam().lines));
}

constexpr const char* kNoIdentity = ": without it nothing is fetched or uploaded.";

INSTANTIATE_TEST_SUITE_P(
    Mistakes, UsualMistakes,
    testing::Values(
        Row{"UnknownTarget",
            sends("Target_Uplaoder", "Action_A:"),
            {"qxawsuploader: There is no target \"Target_Uplaoder\": the library's own is "
             "\"Target_Uploader\", known after qx::Target_Uploader::registerWith(mediator)."}},
        Row{"UnknownAction",
            sends("Target_X", "Action_B:"),
            {"qxawsuploader: \"Target_X\" has no action \"Action_B:\"."}},
        Row{"ActionWithoutItsColon",
            sends("Target_X", "Action_A"),
            {"qxawsuploader: \"Target_X\" has no action \"Action_A\": the name of an action ends "
             "with a colon."}},
        Row{"WhatTheTargetFinds",
            sends("Target_X", "Action_A:"),
            {"qxawsuploader: \"Action_A:\" misses \"key\", a text."}},
        Row{"NoUserId",
            asks("Account_GetUserId"),
            {"qxawsuploader: Nobody answers \"Account_GetUserId\"" + std::string(kNoIdentity)}},
        Row{"NoAccessToken",
            asks("Account_GetAccessToken"),
            {"qxawsuploader: Nobody answers \"Account_GetAccessToken\"" +
             std::string(kNoIdentity)}},
        Row{"NoServerAddress",
            asks("QXConfig_getServerAddress"),
            {"qxawsuploader: Nobody answers \"QXConfig_getServerAddress\"" +
             std::string(kNoIdentity)}},
        Row{"NoUploadServer",
            asks("QXConfig_GetAwsUploaderServerAddress"),
            {"qxawsuploader: Nobody answers \"QXConfig_GetAwsUploaderServerAddress\": without it "
             "no "
             "upload through the upload server succeeds."}},
        Row{"ALoggerButNoEnvironment",
            asksWithoutEnvironment(true),
            {"qxawsuploader: Nobody answers \"QXConfig_currentEnvironmentIsProduction\": log "
             "records are written only where the answer is false."}},
        Row{"UserIdAsANumber",
            answers("Account_GetUserId", 42),
            {"qxawsuploader: The answer to \"Account_GetUserId\" must be a text that is one plain "
             "path component."}},
        Row{"UserIdWithASlash",
            answers("Account_GetUserId", "a/b"),
            {"qxawsuploader: The answer to \"Account_GetUserId\" must be a text that is one plain "
             "path component."}},
        Row{"TokenAsBytes",
            answers("Account_GetAccessToken", Data("hunter2")),
            {"qxawsuploader: The answer to \"Account_GetAccessToken\" must be a text."}},
        Row{"AddressWithoutAScheme",
            answers("QXConfig_getServerAddress", "api.example.com"),
            {"qxawsuploader: The answer to \"QXConfig_getServerAddress\" must be a URL that begins "
             "with https:// or http://."}},
        Row{"EnvironmentAsAText",
            answers("QXConfig_currentEnvironmentIsProduction", "no"),
            {"qxawsuploader: The answer to \"QXConfig_currentEnvironmentIsProduction\" must be a "
             "boolean."}}),
    [](const auto& row) { return row.param.name; });

INSTANTIATE_TEST_SUITE_P(
    NoMistakes, UsualMistakes,
    testing::Values(Row{"NoLoggerAndNoEnvironment", asksWithoutEnvironment(false), {}},
                    Row{"RightAction", sends("Target_X", "Action_A:", {{"key", "1"}}), {}},
                    Row{"SignedOut", answers("Account_GetUserId", Value()), {}},
                    Row{"UserId", answers("Account_GetUserId", "42"), {}},
                    Row{"Address", answers("QXConfig_getServerAddress", "https://a.test"), {}},
                    Row{"NoTracking", asks("Tracking_Event:parameters:"), {}},
                    Row{"NoItemIds", asks("Tracking_GetLongIdWithCompletion:"), {}}),
    [](const auto& row) { return row.param.name; });

TEST(DeveloperMistakes, NoLineHoldsWhatTheHostAnswered) {
  World world;
  answers("QXConfig_getServerAddress", "ftp://user:hunter2@a.test")(world);
  ASSERT_EQ(world.lines.size(), 1U);
  EXPECT_THAT(world.lines.front(), Not(HasSubstr("hunter2")));
}

TEST(DeveloperMistakes, ANameWithControlCharactersStaysOneLine) {
  World world;
  sends("Target_\n\x1b[2J", "Action_A:")(world);
  ASSERT_EQ(world.lines.size(), 1U);
  EXPECT_THAT(world.lines.front(), AllOf(Not(HasSubstr("\n")), Not(HasSubstr("\x1b"))));
}

TEST(DeveloperMistakes, WorkThatWaitsAtTwoLooksWhileNoneIsStartedIsToldOnce) {
  World world;
  world.mistakes.mainQueueAt(0, 0);
  world.mistakes.mainQueueAt(1, 0);
  EXPECT_THAT(world.lines, IsEmpty());
  world.mistakes.mainQueueAt(1, 0);
  world.mistakes.mainQueueAt(2, 0);
  EXPECT_THAT(
      world.lines,
      ElementsAre("qxawsuploader: Work has waited on the main queue for seconds: call "
                  "runMainQueue() on the main thread, or run what mainQueuePoster is given."));
}

TEST(DeveloperMistakes, AMainQueueThatMovesIsNoMistake) {
  World world;
  world.mistakes.mainQueueAt(3, 1);
  world.mistakes.mainQueueAt(5, 2);
  world.mistakes.mainQueueAt(5, 5);
  world.mistakes.mainQueueAt(6, 5);
  world.mistakes.mainQueueAtTheEnd(6, 5);
  EXPECT_THAT(world.lines, IsEmpty());
}

/// The standard error of a platform whose host never runs the main queue.
std::string toldByAnIdleHost(bool developer) {
  const TemporaryDirectory directory;
  testing::internal::CaptureStderr();
  {
    LinuxSettings settings;
    settings.documentsDirectory = directory.path();
    settings.developer = developer;
    LinuxPlatform platform(std::move(settings));
    platform.mediator().perform("Account_GetUserId", {});
    platform.seams().dispatch.mainQueue().async([] {});
  }
  return testing::internal::GetCapturedStderr();
}

TEST(DeveloperSetting, MistakesOfTheHostGoToStandardError) {
  EXPECT_EQ(toldByAnIdleHost(/*developer=*/true),
            "qxawsuploader: Nobody answers \"Account_GetUserId\": without it nothing is fetched or "
            "uploaded.\n"
            "qxawsuploader: The platform ends and nobody ever ran its main queue, so the end of an "
            "upload went unheard: call runMainQueue() before main returns.\n");
}

TEST(DeveloperSetting, IsOffByDefault) {
  EXPECT_FALSE(LinuxSettings().developer);
  EXPECT_EQ(toldByAnIdleHost(/*developer=*/false), "");
}

}  // namespace
}  // namespace qx
