// The message catalogue: every text as the screen's CP437 bytes against a
// readable copy, which slots hold text, the longest text, the blanks at either
// end and the letters outside ASCII.
#include "installer/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace installer;

constexpr int kEnglish = 1, kGerman = 2, kFrench = 3, kDutch = 4;

class Catalogue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitMessages(); }
  static const std::string& At(int lang, int slot) { return Messages[lang][slot].str(); }
};

TEST_F(Catalogue, LanguageTable) {
  const std::array<std::pair<const char*, uint16_t>, 4> expected = {
      {{"English", 44}, {"Deutsch", 49}, {"French", 33}, {"Nederlands", 31}}};
  for (int lang = 1; lang <= kLanguages; ++lang) {
    EXPECT_EQ(LangName[lang].str(), expected[lang - 1].first) << lang;
    EXPECT_EQ(LangCode[lang], expected[lang - 1].second) << lang;
  }
}

// Slots that hold no text in any language; the other 45 hold one in all four.
const std::set<int> kEmptySlots = {16, 17, 21, 22, 25, 29, 33, 36, 38, 39, 45,
                                   49, 50, 56, 57, 58, 59, 60, 61, 65, 66};
std::vector<int> FilledSlots() {
  std::vector<int> slots;
  for (int slot = 1; slot <= kMessageSlots; ++slot)
    if (!kEmptySlots.count(slot)) slots.push_back(slot);
  return slots;
}

const char* const kLanguageNames[kLanguages + 1] = {"", "English", "German", "French", "Dutch"};
const char* const kLanguageTags[kLanguages + 1] = {"", "en", "de", "fr", "nl"};

// The screen's CP437 bytes as UTF-8, with a table of its own for the letters
// the catalogue uses, so that a wrong byte shows as a wrong letter. Any other
// byte outside printable ASCII shows as \xHH.
std::string ToUtf8(const std::string& cp437) {
  static const std::map<uint8_t, const char*> letters = {
      {0x81, "ü"}, {0x82, "é"}, {0x84, "ä"}, {0x85, "à"}, {0x88, "ê"}, {0x89, "ë"}, {0x8A, "è"},
      {0x8B, "ï"}, {0x8E, "Ä"}, {0x94, "ö"}, {0xA2, "ó"}, {0xE1, "ß"}, {0xF8, "°"}};
  std::string out;
  for (char c : cp437) {
    auto b = static_cast<uint8_t>(c);
    if (auto it = letters.find(b); it != letters.end()) {
      out += it->second;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

// A line of messages.golden: slot, language, length on screen, and the text
// between bars, so that blanks at either end stay in sight.
std::string GoldenLine(int slot, int lang, size_t length, const std::string& utf8) {
  char head[32];
  std::snprintf(head, sizeof head, "%2d %s %2zu ", slot, kLanguageTags[lang], length);
  return head + ("|" + utf8 + "|");
}

// The catalogue as a whole, every slot in every language, against the
// readable copy in messages.golden. A text that changed shows as its slot and
// language, the line expected and the line got.
TEST_F(Catalogue, MatchesGoldenFile) {
  const std::string path = std::string(QI_TEST_DATA_DIR) + "/messages.golden";
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot read " << path;

  struct Golden {
    size_t length;
    std::string text;
  };
  std::map<std::pair<int, int>, Golden> golden;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int slot = 0;
    std::string tag;
    size_t length = 0;
    fields >> slot >> tag >> length;
    const int lang =
        static_cast<int>(std::find(std::begin(kLanguageTags) + 1, std::end(kLanguageTags), tag) -
                         std::begin(kLanguageTags));
    const size_t open = line.find('|'), close = line.rfind('|');
    if (!fields || slot < 1 || slot > kMessageSlots || lang > kLanguages || open == close) {
      ADD_FAILURE() << path << ":" << number << ": not a catalogue line: " << line;
      continue;
    }
    if (!golden.insert({{slot, lang}, {length, line.substr(open + 1, close - open - 1)}}).second)
      ADD_FAILURE() << path << ":" << number << ": slot " << slot << " (" << kLanguageNames[lang]
                    << ") a second time";
  }

  for (int slot = 1; slot <= kMessageSlots; ++slot) {
    for (int lang = 1; lang <= kLanguages; ++lang) {
      const std::string got = GoldenLine(slot, lang, At(lang, slot).size(), ToUtf8(At(lang, slot)));
      auto it = golden.find({slot, lang});
      if (it == golden.end()) {
        ADD_FAILURE() << "slot " << slot << " (" << kLanguageNames[lang]
                      << "): missing from messages.golden\n  got      " << got;
        continue;
      }
      const std::string expected = GoldenLine(slot, lang, it->second.length, it->second.text);
      if (got != expected)
        ADD_FAILURE() << "slot " << slot << " (" << kLanguageNames[lang] << "):\n"
                      << "  expected " << expected << "\n  got      " << got;
    }
  }
}

// Each slot is filled in all four languages or empty in all four.
TEST_F(Catalogue, FilledAndEmptySlots) {
  EXPECT_EQ(FilledSlots().size(), 45u);
  for (int slot = 1; slot <= kMessageSlots; ++slot)
    for (int lang = 1; lang <= kLanguages; ++lang)
      EXPECT_EQ(At(lang, slot).empty(), kEmptySlots.count(slot) == 1)
          << "slot " << slot << " (" << kLanguageNames[lang] << "): \"" << ToUtf8(At(lang, slot))
          << "\"";
}

// No text is longer than 76 characters; the longest is the French status line
// of slot 18. A longer one is a text that grew by mistake.
TEST_F(Catalogue, LongestText) {
  size_t longest = 0;
  for (int slot : FilledSlots())
    for (int lang = 1; lang <= kLanguages; ++lang) {
      EXPECT_LE(At(lang, slot).size(), 76u)
          << "slot " << slot << " (" << kLanguageNames[lang] << ")";
      longest = std::max(longest, At(lang, slot).size());
    }
  EXPECT_EQ(longest, 76u);
  EXPECT_EQ(At(kFrench, MsgWin95NotDetected).size(), 76u);
}

// Every text begins with one blank; the continuation lines of the option
// paragraphs with four, so that they stand under the paragraph's text.
TEST_F(Catalogue, LeadingBlanks) {
  const std::set<int> continuation = {MsgOpt1Desc2, MsgOpt2Desc2, MsgOpt2Desc3,
                                      MsgOpt3Desc2, MsgOpt3Desc3, MsgOpt4Desc2};
  for (int slot : FilledSlots()) {
    size_t blanks = continuation.count(slot) ? 4 : 1;
    for (int lang = 1; lang <= kLanguages; ++lang) {
      const std::string& text = At(lang, slot);
      EXPECT_EQ(text.find_first_not_of(' '), blanks) << "slot " << slot << " language " << lang;
    }
  }
}

// The texts that end in blanks are exactly these: a value follows them on
// the screen, or the text was written that way. Their ends are checked in
// full, and every other text must end in something else.
TEST_F(Catalogue, TrailingBlanks) {
  struct End {
    int lang;
    Msg slot;
    const char* ending;
  };
  const End ends[] = {
      {kEnglish, MsgCopyHimemTo, " to "},
      {kGerman, MsgCopyHimemTo, " nach "},
      {kEnglish, MsgInstallPrompt, "(Y/N) ? "},
      {kGerman, MsgInstallPrompt, "(J/N) ? "},
      {kFrench, MsgInstallPrompt, "(O/N) ? "},
      {kDutch, MsgInstallPrompt, "(J/N) ? "},
      {kEnglish, MsgInstallTo, " to "},
      {kGerman, MsgInstallTo, " nach "},
      {kFrench, MsgInstallTo, " sur "},
      {kDutch, MsgInstallTo, " naar "},
      {kFrench, MsgSameDir, " destinataire "},
      {kEnglish, MsgFileLabel, " File   "},
      {kGerman, MsgFileLabel, " Datei   "},
      {kDutch, MsgFileLabel, " Bestand "},
      {kFrench, MsgOpt1Desc1, " avec ne "},
      {kEnglish, MsgEnterDigit, "digit: "},
      {kGerman, MsgEnterDigit, "eingeben: "},
      {kFrench, MsgEnterDigit, "chiffre : "},
      {kDutch, MsgEnterDigit, "getal in: "},
      {kDutch, MsgChangesDone2, " worden "},
      {kDutch, MsgManual2, " een "},
  };
  std::set<std::pair<int, int>> listed;
  for (const End& e : ends) {
    listed.insert({e.lang, e.slot});
    const std::string& text = At(e.lang, e.slot);
    std::string ending(e.ending);
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending)
        << "slot " << e.slot << " language " << e.lang;
  }
  for (int slot : FilledSlots())
    for (int lang = 1; lang <= kLanguages; ++lang)
      if (!listed.count({lang, slot})) {
        EXPECT_NE(At(lang, slot).back(), ' ') << "slot " << slot << " language " << lang;
      }

  // The two that end without a blank, because the directory is written
  // straight after them.
  EXPECT_EQ(At(kFrench, MsgCopyHimemTo), " Copier HIMEM.SYS vers");
  EXPECT_EQ(At(kDutch, MsgCopyHimemTo), " Kopieer HIMEM.SYS naar");
  EXPECT_EQ(At(kFrench, MsgFileLabel), " Fichier");
}

// Each letter outside ASCII, once, in its word, as the CP437 byte the screen
// shows; and no other bytes above 0x7F or below 0x20 anywhere.
TEST_F(Catalogue, Cp437Letters) {
  struct Word {
    int lang;
    Msg slot;
    std::string bytes;
  };
  const Word words[] = {
      {kGerman, MsgPressKey,
       "dr\x81"
       "cken"},  // ü
      {kFrench, MsgInstallComplete,
       " Installation termin\x82"
       "e"},  // é
      {kGerman, MsgOpt2Desc1,
       "zus\x84"
       "tzliche"},                                     // ä
      {kFrench, MsgOpt1Desc2, "jouer \x85 Quorvane"},  // à
      {kFrench, MsgSameDirHint,
       "\x88"
       "tre identiques."},  // ê
      {kDutch, MsgInstallComplete,
       "be\x89"
       "indigd"},  // ë
      {kFrench, MsgOpt3Desc1,
       "probl\x8A"
       "mes"},  // è
      {kDutch, MsgInstallPrompt,
       "ge\x8B"
       "nstalleerd"},  // ï
      {kGerman, MsgOpt2Desc3,
       "n\x94"
       "tigen \x8E"
       "nderungen"},  // ö, Ä
      {kGerman, MsgV86Line1,
       "ben\x94"
       "tigt"},                                    // ö
      {kDutch, MsgOpt2Desc1, "laden v\xA2\xA2r"},  // ó
      {kGerman, MsgV86Line2, "da\xE1 die"},        // ß
      {kFrench, MsgOpt3Desc2,
       "l'\x82"
       "tape n\xF8"
       "2 ce"},  // é, °
      {kFrench, MsgOptionsNeedInstall,
       "n\xF8"
       "1 et n\xF8"
       "3"},  // °
  };
  for (const Word& w : words)
    EXPECT_NE(At(w.lang, w.slot).find(w.bytes), std::string::npos)
        << "slot " << w.slot << " language " << w.lang;

  const std::set<uint8_t> letters = {0x81, 0x82, 0x84, 0x85, 0x88, 0x89, 0x8A,
                                     0x8B, 0x8E, 0x94, 0xA2, 0xE1, 0xF8};
  for (int slot = 1; slot <= kMessageSlots; ++slot)
    for (int lang = 1; lang <= kLanguages; ++lang)
      for (char c : At(lang, slot)) {
        auto b = static_cast<uint8_t>(c);
        EXPECT_TRUE(b >= 0x20 && (b < 0x7F || letters.count(b)))
            << "byte " << int{b} << " in slot " << slot << " language " << lang;
      }
}

// The settings directory is named with its backslashes in every language.
TEST_F(Catalogue, SettingsDirectoryInTexts) {
  for (int lang = 1; lang <= kLanguages; ++lang) {
    EXPECT_NE(At(lang, MsgCannotCreateCfgDir).find(" C:\\QUORVANE.CFG\\"), std::string::npos);
    EXPECT_NE(At(lang, MsgChangesDone3).find(" C:\\QUORVANE.CFG\\"), std::string::npos);
  }
  EXPECT_NE(At(kFrench, MsgChangesDone3).find("C:\\QUORVANE.CFG\\RESTORE.BAT)."),
            std::string::npos);
}

}  // namespace
