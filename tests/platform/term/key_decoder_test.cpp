// The terminal byte decoder: one row per input. Every row is decoded whole,
// byte by byte, and split in two at every point; all must give the same keys.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/term/decoder.h"
#include "tests/platform/term/key_test_util.h"

namespace {

using namespace keytest;
using namespace std::string_literals;
using console::Key;
using Keys = std::vector<Key>;

struct Row {
  std::string bytes;
  Keys keys;
  // The last key needs the timeout (or the end of input): a lone Esc, a CR
  // that might have an LF after it, or an unfinished sequence.
  bool held = false;
};

Keys Decode(const std::vector<std::string>& feeds, bool* pending_before_finish = nullptr) {
  term::Decoder d;
  Keys out;
  for (const std::string& f : feeds) d.Feed(f, out);
  if (pending_before_finish) *pending_before_finish = d.Pending();
  d.Finish(out);
  EXPECT_FALSE(d.Pending());
  return out;
}

void Check(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE("input \"" + Escaped(row.bytes) + "\"");
    bool pending = false;
    EXPECT_EQ(Decode({row.bytes}, &pending), row.keys);
    EXPECT_EQ(pending, row.held);
    if (!row.held) {
      // Complete input gives its keys without waiting for the timeout.
      term::Decoder d;
      Keys out;
      d.Feed(row.bytes, out);
      EXPECT_EQ(out, row.keys);
    }
    std::vector<std::string> bytewise;
    for (char c : row.bytes) bytewise.emplace_back(1, c);
    EXPECT_EQ(Decode(bytewise), row.keys) << "fed byte by byte";
    for (size_t cut = 1; cut < row.bytes.size(); ++cut) {
      Keys split = Decode({row.bytes.substr(0, cut), row.bytes.substr(cut)});
      if (split != row.keys) {  // one report per row is enough
        EXPECT_EQ(split, row.keys) << "split after " << cut << " bytes";
        break;
      }
    }
  }
}

TEST(Decoder, CharactersAndControls) {
  Check({
      {"aZ~ 0", {C('a'), C('Z'), C('~'), C(' '), C('0')}},
      {"\r", {kEnter}, true},
      {"\n", {kEnter}},
      {"\r\n", {kEnter}},
      {"\r\r", {kEnter, kEnter}, true},
      {"\n\n", {kEnter, kEnter}},
      {"\n\r", {kEnter, kEnter}, true},
      {"\r\n\n", {kEnter, kEnter}},
      {"\ra", {kEnter, C('a')}},
      {"\x7f", {C(8)}},
      {"\x08", {C(8)}},
      {"\t", {C(9)}},
      {"a\x03"
       "b",
       {C('a'), kBreak, C('b')}},
      {"\x01\x1a\x11\x13", {C(1), C(26), C(17), C(19)}},
      {"\x1c\x1d\x1e\x1f", {C(28), C(29), C(30), C(31)}},
      {"\0"s, {X(3)}},
  });
}

TEST(Decoder, EscAndAltKeys) {
  Check({
      {"\x1b", {kEsc}, true},
      {"\x1bx", {kEsc, C('x')}},
      {"\x1b\x1b", {kEsc, kEsc}, true},
      {"\x1b\x1b[A", {kEsc, X(72)}},
      {"\x1b\r", {kEsc, kEnter}, true},
      {"\x1b\x7f", {kEsc, C(8)}},
      {"\x1b\xc3\xa4", {kEsc, C(0x84)}},
  });
}

TEST(Decoder, CursorKeys) {
  Check({
      {"\x1b[A", {X(72)}},
      {"\x1b[B", {X(80)}},
      {"\x1b[C", {X(77)}},
      {"\x1b[D", {X(75)}},
      {"\x1bOA", {X(72)}},
      {"\x1bOB", {X(80)}},
      {"\x1bOC", {X(77)}},
      {"\x1bOD", {X(75)}},
      {"\x1b[H", {X(71)}},
      {"\x1b[F", {X(79)}},
      {"\x1bOH", {X(71)}},
      {"\x1bOF", {X(79)}},
      {"\x1b[1~", {X(71)}},
      {"\x1b[7~", {X(71)}},
      {"\x1b[4~", {X(79)}},
      {"\x1b[8~", {X(79)}},
      {"\x1b[2~", {X(82)}},
      {"\x1b[3~", {X(83)}},
      {"\x1b[5~", {X(73)}},
      {"\x1b[6~", {X(81)}},
      {"\x1b[Z", {X(15)}},  // Shift-Tab
      // rxvt: Shift-arrows, Ctrl-arrows, Shift/Ctrl/Ctrl-Shift editing keys.
      {"\x1b[a", {X(72)}},
      {"\x1bOd", {X(75)}},
      {"\x1b[2$", {X(82)}},
      {"\x1b[3^", {X(83)}},
      {"\x1b[5@", {X(73)}},
  });
}

TEST(Decoder, FunctionKeys) {
  Check({
      {"\x1bOP", {X(59)}},    {"\x1bOQ", {X(60)}},   {"\x1bOR", {X(61)}},   {"\x1bOS", {X(62)}},
      {"\x1b[11~", {X(59)}},  {"\x1b[12~", {X(60)}}, {"\x1b[13~", {X(61)}}, {"\x1b[14~", {X(62)}},
      {"\x1b[[A", {X(59)}},   {"\x1b[[B", {X(60)}},  {"\x1b[[C", {X(61)}},  {"\x1b[[D", {X(62)}},
      {"\x1b[[E", {X(63)}},   {"\x1b[15~", {X(63)}}, {"\x1b[17~", {X(64)}}, {"\x1b[18~", {X(65)}},
      {"\x1b[19~", {X(66)}},  {"\x1b[20~", {X(67)}}, {"\x1b[21~", {X(68)}}, {"\x1b[23~", {X(133)}},
      {"\x1b[24~", {X(134)}}, {"\x1b[11^", {X(59)}},
  });
}

TEST(Decoder, ModifiersGiveTheBaseKey) {
  Check({
      {"\x1b[1;5C", {X(77)}},
      {"\x1b[1;2A", {X(72)}},
      {"\x1b[1;3H", {X(71)}},
      {"\x1b[5;5~", {X(73)}},
      {"\x1b[3;2~", {X(83)}},
      {"\x1b[1;2P", {X(59)}},
      {"\x1b[15;6~", {X(63)}},
      {"\x1bO5P", {X(59)}},
      {"\x1b[1:5C", {X(77)}},
  });
}

TEST(Decoder, ApplicationKeypad) {
  Check({
      {"\x1bOM", {kEnter}},
      {"\x1bOp\x1bOy\x1bOk\x1bOm", {C('0'), C('9'), C('+'), C('-')}},
  });
}

TEST(Decoder, SequencesThatAreNoKeysAreDroppedWhole) {
  Check({
      {"\x1b[99~a", {C('a')}},
      {"\x1b[x", {}},
      {"\x1b[~", {}},
      {"\x1b[?1;2c", {}},                                    // a device attributes reply
      {"\x1b[1 q", {}},                                      // with an intermediate byte
      {"\x1b[I\x1b[O", {}},                                  // focus in and out
      {"\x1b[<0;10;5M\x1b[<0;10;5m", {}},                    // SGR mouse press and release
      {"\x1b[0;10;5M", {}},                                  // urxvt mouse
      {"\x1b[M !!a", {C('a')}},                              // X10 mouse: three raw bytes
      {"\x1b[M\x1b[A\x1b[B", {X(80)}},                       // ... whatever they are
      {"\x1b[200~ab\r\x1b[201~", {C('a'), C('b'), kEnter}},  // bracketed paste
      {"\x1b[[Z", {}},
      {"\x1bOz", {}},
      {"\x1b[" + std::string(200, '1') + "Ab", {C('b')}},  // far too long
      {"\x1b[" + std::string(70, ';') + "~", {}},
      // Held while too long, such a sequence must still end where it would
      // have ended read at once: here at the '2' after an intermediate byte.
      {"\x1b[" + std::string(80, '1') + "\"2x", {C('2'), C('x')}},
      {"\x1b[" + std::string(80, '1') + "$A", {}},
      {"\x1b[1<" + std::string(80, '1') + "$A", {}},
  });
}

TEST(Decoder, BrokenSequencesDropWhatCameBefore) {
  Check({
      {"\x1b[1\x1b[A", {X(72)}},
      {"\x1b[1\rx", {kEnter, C('x')}},
      {"\x1bO\x01", {C(1)}},
      {"\x1bO1\x7f", {C(8)}},
      {"\x1b[[\x03", {kBreak}},
      {"\x1b[1;\xc3\xa4", {C(0x84)}},
  });
}

TEST(Decoder, UnfinishedSequencesAtTheEndGiveNothing) {
  Check({
      {"\x1b[", {}, true},
      {"\x1bO", {}, true},
      {"\x1b[1;5", {}, true},
      {"\x1b[[", {}, true},
      {"\x1b[M!", {}, true},
      {"a\x1b[" + std::string(200, '2'), {C('a')}, true},
  });
}

TEST(Decoder, Utf8) {
  Check({
      {"\xc3\xa4", {C(0x84)}},                   // ä
      {"\xc3\xa9\xc3\x9f", {C(0x82), C(0xE1)}},  // é ß
      {"\xe2\x94\x82", {C(0xB3)}},               // │
      {"\xe2\x98\xba", {C(0x01)}},               // ☺, the glyph of code 1
      {"\xc2\xa0", {C(0xFF)}},                   // no-break space
      {"a\xe2\x82\xac"
       "b",
       {C('a'), C('b')}},        // €: no CP437 code
      {"\xf0\x9f\x98\x80", {}},  // an emoji
      {"a\xff"
       "b\x80"
       "c",
       {C('a'), C('b'), C('c')}},
      {"\xc3"
       "a",
       {C('a')}},  // a lead byte cut short
      {"\xe2\x94"
       "a",
       {C('a')}},
      {"\xc0\xaf\xe0\x80\x80", {}},  // overlong forms
      {"\xed\xa0\x80", {}},          // a surrogate
      {"\xf4\x90\x80\x80", {}},      // above U+10FFFF
      {"\xc3\xa4\xc3", {C(0x84)}, true},
  });
}

// Feeds with a timeout after each (when the decoder holds something).
struct TimedRow {
  std::vector<std::string> feeds;
  Keys keys;
};

TEST(Decoder, Timeouts) {
  std::vector<TimedRow> rows = {
      {{"\x1b"}, {kEsc}},
      {{"\x1b", "x"}, {kEsc, C('x')}},
      {{"\x1b", "\x1b"}, {kEsc, kEsc}},
      {{"\x1b", "[A"}, {kEsc, C('['), C('A')}},  // too late to be a sequence
      {{"\x1b[", "A"}, {C('A')}},
      {{"\x1b[1;5", "C"}, {C('C')}},
      {{"\r", "\n"}, {kEnter, kEnter}},
      {{"\xc3", "\xa4"}, {}},
      {{"ab\x1b", "\x1b[B"}, {C('a'), C('b'), kEsc, X(80)}},
  };
  for (const TimedRow& row : rows) {
    std::string shown;
    for (const std::string& f : row.feeds) shown += '"' + Escaped(f) + "\" ";
    SCOPED_TRACE("feeds " + shown);
    term::Decoder d;
    Keys out;
    for (const std::string& f : row.feeds) {
      d.Feed(f, out);
      if (d.Pending()) d.Timeout(out);
      EXPECT_FALSE(d.Pending());
    }
    EXPECT_EQ(out, row.keys);
  }
}

TEST(Decoder, TimeoutWithNothingHeldDoesNothing) {
  term::Decoder d;
  Keys out;
  d.Timeout(out);
  d.Feed("a", out);
  d.Timeout(out);
  EXPECT_EQ(out, (Keys{C('a')}));
}

}  // namespace
