// The map file at start-up, the title, the text's encodings and the desktop's scale, without a
// display.
#include "shell/model/desktop_scale.h"
#include "shell/model/map_file.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Each test hands literal inputs to free functions and compares what they return, so no state
// passes from one test to the next. StartMapFile receives both environment values, the home
// directory and the session directory as arguments, so the process's own environment plays no
// part. The constant here is that session directory, optional because a run may have none.
const std::optional<std::string> kSessions = "/home/u/.local/state/quarn";

// A null first argument lets XENVIRONMENT decide, while an empty one is already a decision for no
// file. A relative path is joined to the home directory. The quarnx case keeps its file, so
// matching the session directory as a bare string prefix would be wrong.
TEST(MapFile, ComesFromTheRestartElseFromXenvironmentButNeverASessionFile) {
  struct Case {
    const char *quarn_map_file, *xenvironment;
    std::string expected;
  } cases[] = {
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
      {nullptr, "maps/roads.quarn", "/home/u/maps/roads.quarn"},
      {nullptr, "/abs/roads.quarn", "/abs/roads.quarn"},
      // The session's restart names the user's file, or none, whatever XENVIRONMENT holds.
      {"/home/u/roads.quarn", "/home/u/.local/state/quarn/session-20270101-101010.quarn",
       "/home/u/roads.quarn"},
      {"", "/home/u/roads.quarn", ""},
      {nullptr, "/home/u/.local/state/quarn/session-20270101-101010-2.quarn", ""},
      // Only a checkpoint's own name in the directory itself is a session file.
      {nullptr, "/home/u/.local/state/quarn/roads.quarn", "/home/u/.local/state/quarn/roads.quarn"},
      {nullptr, "/home/u/.local/state/quarn/sub/session-1.quarn",
       "/home/u/.local/state/quarn/sub/session-1.quarn"},
      {nullptr, "/home/u/.local/state/quarn/session-old/roads.quarn",
       "/home/u/.local/state/quarn/session-old/roads.quarn"},
      {nullptr, "/home/u/.local/state/quarnx/session-1.quarn",
       "/home/u/.local/state/quarnx/session-1.quarn"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(StartMapFile(c.quarn_map_file, c.xenvironment, "/home/u", kSessions), c.expected)
        << (c.xenvironment ? c.xenvironment : "(unset)");
  EXPECT_EQ(StartMapFile(nullptr, "/s/session-1.quarn", "/", std::nullopt), "/s/session-1.quarn")
      << "without a session directory nothing is a session file";
  // With the root as home, the join must give one slash, not "//roads.quarn".
  EXPECT_EQ(StartMapFile(nullptr, "roads.quarn", "/", std::nullopt), "/roads.quarn");
}

TEST(MapFile, TitleNamesTheFileWithoutItsDirectory) {
  EXPECT_EQ(WindowTitle("/home/u/maps/roads.quarn"), "roads.quarn - quarn");
  EXPECT_EQ(WindowTitle("/r\xc3\xbc.quarn"), "r\xc3\xbc.quarn - quarn");
  EXPECT_EQ(WindowTitle(""), "quarn");
}

TEST(Encoding, Utf8IsToldFromLatin1) {
  const struct {
    std::string text;
    bool utf8;
  } cases[] = {
      {"Zurich", true},
      {"Z\xc3\xbcrich", true},
      {"\xe6\x9d\xb1\xe4\xba\xac", true}, // 東京
      {"na\xc3\xafve\xe6\x9d\xb1", true}, // naïve東
      {"\xf0\x9f\x97\xba", true},         // a four-byte character
      {"Z\xfcrich", false},               // Latin-1
      {"\xc3", false},                    // cut short
      {"\xe6\x9d", false},                // cut short
      {"\xc0\xaf", false},                // overlong
      {"\xed\xa0\x80", false},            // a surrogate
      {"\xf4\x90\x80\x80", false},        // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", false},    // five bytes
      {"\xc3\x28", false},                // no continuation
  };
  // PrintToString escapes the bytes, so a failure on malformed text stays readable.
  for (const auto &c : cases)
    EXPECT_EQ(IsUtf8(c.text), c.utf8) << testing::PrintToString(c.text);
  // A byte from 0x80 up becomes two: 0xfc gives 0xc0 | 3 = 0xc3, then 0x80 | 0x3c = 0xbc.
  EXPECT_EQ(Latin1ToUtf8("Z\xfcrich \xa0\xff"), "Z\xc3\xbcrich \xc2\xa0\xc3\xbf");
}

// The factor is relative to 96 dpi but stays 1 below the threshold: 143.9 / 96 is almost 1.5 and
// still gives 1.0. Above it the quotient is rounded, as 192.66 / 96 = 2.007 gives 2.0. The
// expected factors are exact in binary, so plain equality holds.
TEST(DesktopScale, GrowsFrom144DpiOn) {
  EXPECT_EQ(ScaleFactor(96), 1.0);
  EXPECT_EQ(ScaleFactor(143.9), 1.0);
  EXPECT_EQ(ScaleFactor(144), 1.5);
  EXPECT_EQ(ScaleFactor(192), 2.0);
  EXPECT_EQ(ScaleFactor(192.66), 2.0) << "Xvfb's 192 dpi, from whole millimetres";
  EXPECT_EQ(ScaleFactor(216), 2.25);
  EXPECT_EQ(ParseDpi("192"), 192.0);
  EXPECT_EQ(ParseDpi(" 120.5 "), 120.5);
  // The whole text must be one positive, finite number; strtod by itself would accept "nan", "inf"
  // and the start of "96dpi".
  for (const char *bad : {"", "x", "0", "-96", "96dpi", "nan", "inf"})
    EXPECT_EQ(ParseDpi(bad), std::nullopt) << bad;
  EXPECT_EQ(ScaledGeometry("600x500", 2), "1200x1000");
  EXPECT_EQ(ScaledGeometry("600x500", 1.5), "900x750");
  // An offset without a size has nothing to scale and comes back as it was.
  EXPECT_EQ(ScaledGeometry("+10+20", 2), "+10+20");
  const std::vector<std::string> sizes = ScaledSizes(2);
  // Looks for whole resource lines anywhere in the list, so its order and further entries are free
  // to change.
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), "*XmTextField.marginHeight: 10"), sizes.end());
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), "*XmPushButton.shadowThickness: 4"), sizes.end());
}

} // namespace
