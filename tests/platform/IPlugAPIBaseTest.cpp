/*
 * Checks how IPlugAPIBase passes changes between plug-in, host and page, with an OfflineHost that
 * owns the plug-in and records what the host is told. A change from code stores the stepped value,
 * notifies the host and then runs the change handler. A change from the page also runs the editor
 * handler. Host automation reaches the page only when the timer ticks, as plain values and after
 * the idle call.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/host/OfflineHost.h"
#include "platform/iplug/IPlugAPIBase.h"
#include "tests/platform/TestPlug.h"

namespace {

struct APIBaseTest : ::testing::Test {
  OfflineHost host;
  // The plug-in belongs to the host, and the fixture keeps only a reference to it.
  TestPlug& plug = *host.PluginAs<TestPlug>();
};

TEST_F(APIBaseTest, SetParameterValueStoresInformsHostThenCallsTheHandler) {
  // Parameter 0 is stepped, so 0.6 is stored as 1.0 before anyone is told.
  plug.SetParameterValue(0, 0.6);
  EXPECT_EQ(plug.GetParam(0)->Value(), 1.0);
  const auto notes = host.ParamChangeNotifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].paramIdx, 0);
  EXPECT_EQ(notes[0].value, 1.0);  // the stored (stepped) value
  EXPECT_EQ(notes[0].thread, std::this_thread::get_id());
  const auto events = plug.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].what, "change");
  EXPECT_EQ(events[0].value, 1.0);  // the handler sees the new value

  // Indices outside [0, kNumParams) are ignored, so the host still has a single notification.
  plug.SetParameterValue(-1, 0.5);
  plug.SetParameterValue(TestPlug::kNumParams, 0.5);
  EXPECT_EQ(host.ParamChangeNotifications().size(), 1u);
}

TEST_F(APIBaseTest, ChangeFromThePageAlsoCallsTheEditorHandler) {
  // The page sends a normalised 0.5, which is stored as the plain value 51.0.
  plug.SendParameterValueFromUI(1, 0.5);
  EXPECT_EQ(plug.GetParam(1)->Value(), 51.0);
  const auto events = plug.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].what, "change");
  EXPECT_EQ(events[1].what, "changeUI");
  EXPECT_EQ(events[1].value, double(iplug::kUI));
  EXPECT_EQ(host.ParamChangeNotifications().size(), 1u);
}

TEST_F(APIBaseTest, TimerSendsHostChangesAsPlainValuesThenIdles) {
  host.AutomateParameter(1, 0.5);
  host.AutomateParameter(1, 0.0);
  host.AutomateParameter(2, 1.0);
  // Automation comes from the host, so it is not echoed back as a notification.
  EXPECT_TRUE(host.ParamChangeNotifications().empty());  // the host's own changes
  plug.ClearEvents();
  // One tick sends each changed parameter once, with its latest value: parameter 1 ends at 0.0,
  // which gives 2.0.
  host.TickTimer();
  auto events = plug.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].what, "toPage");
  EXPECT_EQ(events[0].index, 1);
  EXPECT_EQ(events[0].value, 2.0);
  EXPECT_EQ(events[1].index, 2);
  EXPECT_EQ(events[1].value, 100.0);
  EXPECT_EQ(plug.idles.load(), 1);
  plug.ClearEvents();
  host.TickTimer();  // nothing new
  EXPECT_TRUE(plug.Events().empty());
  EXPECT_EQ(plug.idles.load(), 2);
}

TEST_F(APIBaseTest, EditorResizeAsksTheHostOnlyForANewSize) {
  // A size that is not new gets false and no notification. With the flag false, the editor size
  // changes but the host is not asked.
  EXPECT_FALSE(plug.EditorResizeFromUI(400, 300, true));
  EXPECT_TRUE(plug.EditorResizeFromUI(800, 600, true));
  EXPECT_TRUE(plug.EditorResizeFromUI(900, 700, false));
  EXPECT_EQ(plug.GetEditorWidth(), 900);
  const auto notes = host.Notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].kind, HostNotification::Kind::kEditorResize);
  EXPECT_EQ(notes[0].width, 800);
  EXPECT_EQ(notes[0].height, 600);
}

TEST_F(APIBaseTest, GesturesAndMessagesFromThePage) {
  plug.BeginInformHostOfParamChangeFromUI(1);
  plug.EndInformHostOfParamChangeFromUI(1);
  // Index 99 is out of range, so no third gesture is recorded.
  plug.BeginInformHostOfParamChangeFromUI(99);
  const auto notes = host.Notifications();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].kind, HostNotification::Kind::kBeginGesture);
  EXPECT_EQ(notes[1].kind, HostNotification::Kind::kEndGesture);
  plug.SendArbitraryMsgFromUI(9, -1, 3, "abc");
  ASSERT_EQ(plug.Events().size(), 1u);
  EXPECT_EQ(plug.Events()[0].what, "message");
  EXPECT_EQ(plug.Events()[0].index, 9);
}

}  // namespace
