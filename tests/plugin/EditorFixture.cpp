/*
 * Implements EditorHost, which builds the plug-in inside an OfflineHost, points its idle handler
 * at the fixture's own clock, and attaches a RecordingWebView that the tests read back. The
 * constructor may stop early: with no plug-in, or when the Setup asks for no open window or no
 * ready page. Tick moves that clock forward before ticking the host timer. The Received* readers
 * turn the recorded scripts into tags, JSON payloads or parameter values.
 */
#include "EditorFixture.h"

#include <charconv>

namespace tarvik::test {

EditorHost::EditorHost(const Setup& setup) {
  OfflineHost::Options options;
  options.hostName = setup.hostName;
  options.editorPlatform = setup.platform;
  mHost = std::make_unique<OfflineHost>(&iplug::MakePlug, options);
  mPlug = mHost->PluginAs<TarvikRumoraMK2>();
  if (mPlug == nullptr) {
    ADD_FAILURE() << "no plug-in: " << mHost->ConstructionError();
    return;
  }
  // Done before the window opens, so the first idle check already reads mNow and counts the last
  // level check as made at that moment.
  EditorAccess::UseClock(*mPlug, &mNow);
  mView = std::make_unique<RecordingWebView>(*mPlug);
  if (!setup.open) return;
  mHost->OpenEditor(mView.get());
  if (!setup.ready) return;
  // The start-up scripts sent on ready are cleared, so a test sees only what its own actions
  // cause.
  mView->SendReady();
  mView->ClearScripts();
}

EditorHost::~EditorHost() {
  // Closes only an open window; the view and host are destroyed after this body runs.
  if (mPlug != nullptr && mPlug->IsEditorOpen()) mHost->CloseEditor();
}

void EditorHost::Tick() {
  // The clock moves before the timer fires, so each tick's level check sees a full interval
  // elapsed.
  Advance(std::chrono::milliseconds(iplug::IPlugAPIBase::kTimerIntervalMs));
  mHost->TickTimer();
}

std::vector<int> EditorHost::ReceivedTags() const {
  std::vector<int> tags;
  // Tagged messages give their tag, SPVFD calls count as 100, and any other script counts as 0.
  for (const std::string& script : mView->ScriptTexts()) {
    if (const auto message = RecordingWebView::ParseTagged(script)) {
      tags.push_back(message->tag);
    } else if (script.rfind("SPVFD(", 0) == 0) {
      tags.push_back(100);
    } else {
      tags.push_back(0);
    }
  }
  return tags;
}

std::vector<nlohmann::json> EditorHost::Received(int tag) const {
  std::vector<nlohmann::json> payloads;
  for (const std::string& payload : mView->TaggedPayloads(tag)) {
    // Parsing with exceptions off turns a malformed payload into a discarded value instead of
    // throwing.
    payloads.push_back(nlohmann::json::parse(payload, nullptr, false));
  }
  return payloads;
}

std::vector<std::pair<int, std::string>> EditorHost::ReceivedValues() const {
  std::vector<std::pair<int, std::string>> values;
  for (const auto& call : mView->Calls()) {
    // Only SPVFD calls with exactly two arguments are kept; the first is the parameter index.
    if (call.function != "SPVFD" || call.args.size() != 2) continue;
    values.emplace_back(std::stoi(call.args[0]), call.args[1]);
  }
  return values;
}

std::string NormalisedText(const TarvikRumoraMK2& plug, int paramIdx) {
  char buf[64];
  // to_chars ignores the locale and writes six decimals, e.g. 0.25 as "0.250000".
  const auto res = std::to_chars(buf, buf + sizeof(buf), plug.GetParam(paramIdx)->GetNormalized(),
                                 std::chars_format::fixed, 6);
  return std::string(buf, res.ptr);
}

}  // namespace tarvik::test
