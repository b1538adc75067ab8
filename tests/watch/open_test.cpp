// Watch sources, the slot, the watch window and its pin.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "fake_app.h"
#include "replays/replay_env.h"
#include "watch/watch.h"

namespace qel::watch {
namespace {

using namespace replays::test;
using test::FakeApp;

// The fields are kind, name, path, id and hash, in that order; each helper fills only the one its
// kind reads.
WatchSrc local(std::string name) { return {WatchSrc::Kind::Local, std::move(name), "", "", ""}; }
WatchSrc path(std::string p) { return {WatchSrc::Kind::Path, "", std::move(p), "", ""}; }
WatchSrc drive(std::string id) { return {WatchSrc::Kind::Drive, "a.rep.gz", "", std::move(id), ""}; }

// The slot lives for the process, so its whole story is one test.
TEST(WatchSlot, EmptyThenLastOpenedReplayKeptAcrossTakesAndFailures) {
  ReplayEnv env;
  EXPECT_EQ(watch_take().error(), kSlotEmpty);

  fs::path dir = env.replay_folder();
  put(dir / "a.rep", replay_bytes(40, 1));
  // Opening answers with the name alone, while taking adds the bytes in base64. Taking twice gives
  // the same answer, so a take does not empty the slot.
  auto opened = watch_open(local("a.rep"));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->dump(), R"({"name":"a.rep"})");
  const std::string want = R"({"name":"a.rep","b64":")" + base64_encode(replay_bytes(40, 1)) + "\"}";
  EXPECT_EQ(watch_take()->dump(), want);
  EXPECT_EQ(watch_take()->dump(), want);

  // The error text is only checked to be non-empty, since its wording depends on the file system.
  EXPECT_EQ(watch_open(local("missing.rep")).error().empty(), false);
  EXPECT_EQ(watch_take()->dump(), want);  // a failed open keeps the previous replay

  // A stored replay replaces the slot's contents: the one byte 0x41 becomes "QQ==".
  ASSERT_TRUE(store_watch_replay({"one", {0x41}}));
  EXPECT_EQ(watch_take()->dump(), R"({"name":"one","b64":"QQ=="})");
}

TEST(FetchWatchReplay, SourcesAndTheirSentences) {
  ReplayEnv env;
  // A bad local name is judged before any folder is looked up.
  EXPECT_EQ(fetch_watch_replay(local("a\\b.rep")).error(), "이름이 올바르지 않습니다: a\\b.rep");
  EXPECT_EQ(fetch_watch_replay(local("a.txt")).error(), "이름이 올바르지 않습니다: a.txt");
  // A valid name then fails because no replay folder has been set up for this ReplayEnv.
  EXPECT_EQ(fetch_watch_replay(local("a.rep")).error(), "리플레이 폴더를 못 찾았습니다. 「폴더 직접 고르기」로 골라 주세요.");

  fs::path picked = env.root / "picked";
  fs::create_directories(picked);
  put(picked / "My Game.rep", replay_bytes(18));
  // For a path source, the file name is taken from the path.
  auto got = fetch_watch_replay(path((picked / "My Game.rep").string()));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->name, "My Game.rep");
  EXPECT_EQ(got->bytes, replay_bytes(18));

  // 17 bytes are too few, while 18 were accepted above; 200 zero bytes have the right length but
  // fail the content check.
  put(picked / "short.rep", replay_bytes(17));
  std::vector<std::uint8_t> no_magic(200, 0);
  put(picked / "nomagic.rep", no_magic);
  EXPECT_EQ(fetch_watch_replay(path((picked / "short.rep").string())).error(), kNotReplay);
  EXPECT_EQ(fetch_watch_replay(path((picked / "nomagic.rep").string())).error(), kNotReplay);
  // A missing file fails with an error other than kNotReplay.
  EXPECT_NE(fetch_watch_replay(path((picked / "none.rep").string())).error(), kNotReplay);
}

TEST(FetchWatchReplay, DriveIdentifierIsCheckedFirst) {
  ReplayEnv env;  // signed out: a good identifier gets as far as the missing session
  // A 201-character id, an empty id, a dot, a space and a non-ASCII letter are each refused before
  // any request is made.
  for (const std::string& id : {std::string(201, 'a'), std::string(), std::string("a.b"), std::string("a b"),
                               std::string("가")})
    EXPECT_EQ(fetch_watch_replay(drive(id)).error(), kBadDriveId) << id;
  // 200 characters that end in a dash pass, as do letters, digits, underscore and dash.
  EXPECT_NE(fetch_watch_replay(drive(std::string(199, 'a') + "-")).error(), kBadDriveId);
  EXPECT_NE(fetch_watch_replay(drive("AZaz09_-")).error(), kBadDriveId);
}

TEST(ShowWatchWindow, CreatesTheWindowWhenThereIsNone) {
  FakeApp app;
  auto r = show_watch_window(app, ordered_json{{"name", "a.rep"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), R"({"name":"a.rep"})");
  ASSERT_EQ(app.created.size(), 1u);
  const WindowSpec& w = app.created[0];
  // The new window's label, page, title and sizes are fixed: 460 by 820, no smaller than 340 by
  // 420.
  EXPECT_EQ(w.label + "|" + w.page + "|" + w.title, "watch|watch.html|QEL 같이 보기");
  EXPECT_EQ(std::vector<int>({w.width, w.height, w.min_width, w.min_height}), std::vector<int>({460, 820, 340, 420}));
  EXPECT_TRUE(app.events.empty());  // a new page takes the replay as it loads

  FakeApp broken;
  broken.create_error = "no display";
  // A create failure is wrapped in a sentence that ends with the platform's own text.
  EXPECT_EQ(show_watch_window(broken, ordered_json{{"name", "a.rep"}}).error(), "같이 보기 창을 열지 못했습니다: no display");
}

TEST(ShowWatchWindow, BringsAnOpenWindowForwardAndTellsIt) {
  FakeApp app;
  app.window = true;
  ASSERT_TRUE(show_watch_window(app, ordered_json{{"name", "a.rep"}}));
  // A window that is already open is unminimized, shown and focused in that order, then told about
  // the new replay with a null payload.
  EXPECT_EQ(app.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "watch-new");
  EXPECT_TRUE(app.events[0].second.is_null());

  app.emit_error = "the page is gone";
  // An emit failure is passed on unchanged, with no sentence around it.
  EXPECT_EQ(show_watch_window(app, ordered_json{{"name", "a.rep"}}).error(), "the page is gone");
}

TEST(WatchPin, NeedsTheWindowAndPassesRefusalsOn) {
  FakeApp app;
  // Without the window nothing is asked of the app, and kNoWindow comes back.
  EXPECT_EQ(watch_pin(app, true).error(), kNoWindow);
  app.window = true;
  // Success answers null for both pinning and unpinning.
  EXPECT_EQ(watch_pin(app, true)->dump(), "null");
  EXPECT_EQ(watch_pin(app, false)->dump(), "null");
  EXPECT_EQ(app.calls, (std::vector<std::string>{"pin:1", "pin:0"}));
  app.pin_error = "refused";
  // A refusal comes back as the app's own text.
  EXPECT_EQ(watch_pin(app, true).error(), "refused");
}

}  // namespace
}  // namespace qel::watch
