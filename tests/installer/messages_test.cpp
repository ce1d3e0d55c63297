// The message catalogue: which slots hold text, how long each text is, its
// blanks at either end and its letters outside ASCII, as the screen's CP437
// bytes.
#include "installer/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>

namespace {

using namespace installer;

constexpr int kEnglish = 1, kGerman = 2, kFrench = 3, kDutch = 4;

class Catalogue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitMessages(); }
  static const std::string& At(int lang, int slot) { return Messages[lang][slot].str(); }
};

TEST_F(Catalogue, LanguageTable) {
  const std::array<std::pair<const char*, uint16_t>, 4> expected = {{
      {"English", 44}, {"Deutsch", 49}, {"French", 33}, {"Nederlands", 31}}};
  for (int lang = 1; lang <= kLanguages; ++lang) {
    EXPECT_EQ(LangName[lang].str(), expected[lang - 1].first) << lang;
    EXPECT_EQ(LangCode[lang], expected[lang - 1].second) << lang;
  }
}

// The length of every text in English, German, French and Dutch. A dropped
// or added character (a trailing blank lost in an edit, a letter without a
// CP437 code) changes one of them.
struct SlotLengths {
  Msg slot;
  std::array<size_t, 4> length;
};
constexpr SlotLengths kLengths[] = {
    {MsgCopyHimemTo, {19, 24, 22, 23}},
    {MsgInstallPrompt, {52, 58, 46, 57}},
    {MsgInstallTo, {12, 18, 15, 17}},
    {MsgDriveNotFound, {16, 24, 33, 20}},
    {MsgSameDir, {49, 52, 40, 46}},
    {MsgSameDirHint, {37, 49, 32, 59}},
    {MsgInstalling, {35, 39, 52, 50}},
    {MsgFileLabel, {8, 9, 8, 9}},
    {MsgTotalLabel, {6, 6, 6, 7}},
    {MsgInstallComplete, {22, 27, 22, 22}},
    {MsgPressKey, {26, 18, 38, 40}},
    {MsgWin95Detected, {19, 19, 32, 18}},
    {MsgCannotCreateCfgDir, {64, 48, 60, 45}},
    {MsgLookingForHimem, {22, 16, 32, 24}},
    {MsgLookingForFiles, {30, 26, 44, 37}},
    {MsgWin95NotDetected, {44, 50, 76, 38}},
    {MsgV86Line1, {69, 72, 63, 67}},
    {MsgV86Line2, {47, 69, 65, 69}},
    {MsgOpt1Desc1, {65, 70, 57, 61}},
    {MsgOpt1Desc2, {24, 43, 52, 42}},
    {MsgOpt2Desc1, {61, 69, 63, 73}},
    {MsgOpt2Desc2, {67, 68, 73, 63}},
    {MsgOpt2Desc3, {35, 52, 66, 55}},
    {MsgOpt3Desc1, {68, 68, 72, 67}},
    {MsgOpt3Desc2, {63, 72, 61, 70}},
    {MsgOpt3Desc3, {53, 59, 42, 48}},
    {MsgOpt4Desc1, {65, 68, 67, 64}},
    {MsgOpt4Desc2, {49, 55, 59, 51}},
    {MsgOptionsNeedInstall, {67, 59, 65, 73}},
    {MsgMenu1, {21, 22, 36, 28}},
    {MsgMenu2, {42, 45, 47, 55}},
    {MsgMenu3, {44, 49, 51, 57}},
    {MsgMenu4, {30, 32, 39, 33}},
    {MsgMenu9, {22, 26, 30, 27}},
    {MsgEnterDigit, {14, 16, 20, 20}},
    {MsgBootdiskFailed1, {49, 60, 49, 64}},
    {MsgBootdiskFailed2, {55, 65, 59, 59}},
    {MsgChangesDone1, {59, 72, 69, 71}},
    {MsgChangesDone2, {57, 62, 66, 63}},
    {MsgChangesDone3, {29, 57, 56, 67}},
    {MsgStartupFilesFailed1, {52, 68, 47, 63}},
    {MsgStartupFilesFailed2, {53, 59, 38, 50}},
    {MsgManual1, {64, 68, 66, 64}},
    {MsgManual2, {64, 66, 63, 62}},
    {MsgManual3, {47, 65, 57, 64}},
};

TEST_F(Catalogue, FilledSlotsAndTheirLengths) {
  ASSERT_EQ(std::size(kLengths), 45u);
  std::set<int> filled;
  size_t longest = 0;
  for (const SlotLengths& s : kLengths) {
    filled.insert(s.slot);
    for (int lang = 1; lang <= kLanguages; ++lang) {
      EXPECT_EQ(At(lang, s.slot).size(), s.length[lang - 1])
          << "slot " << s.slot << " language " << lang << ": \"" << At(lang, s.slot) << "\"";
      longest = std::max(longest, At(lang, s.slot).size());
    }
  }
  EXPECT_EQ(longest, 76u);
  EXPECT_EQ(At(kFrench, MsgWin95NotDetected).size(), 76u);

  const std::set<int> empty = {16, 17, 21, 22, 25, 29, 33, 36, 38, 39, 45,
                               49, 50, 56, 57, 58, 59, 60, 61, 65, 66};
  for (int slot = 1; slot <= kSlots; ++slot) {
    EXPECT_NE(filled.count(slot), empty.count(slot)) << "slot " << slot;
    if (empty.count(slot)) {
      for (int lang = 1; lang <= kLanguages; ++lang)
        EXPECT_EQ(At(lang, slot), "") << "slot " << slot << " language " << lang;
    }
  }
}

// Every text begins with one blank; the continuation lines of the option
// paragraphs with four, so that they stand under the paragraph's text.
TEST_F(Catalogue, LeadingBlanks) {
  const std::set<int> continuation = {MsgOpt1Desc2, MsgOpt2Desc2, MsgOpt2Desc3,
                                      MsgOpt3Desc2, MsgOpt3Desc3, MsgOpt4Desc2};
  for (const SlotLengths& s : kLengths) {
    size_t blanks = continuation.count(s.slot) ? 4 : 1;
    for (int lang = 1; lang <= kLanguages; ++lang) {
      const std::string& text = At(lang, s.slot);
      EXPECT_EQ(text.find_first_not_of(' '), blanks) << "slot " << s.slot << " language " << lang;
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
  for (const SlotLengths& s : kLengths)
    for (int lang = 1; lang <= kLanguages; ++lang)
      if (!listed.count({lang, s.slot})) {
        EXPECT_NE(At(lang, s.slot).back(), ' ') << "slot " << s.slot << " language " << lang;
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
      {kGerman, MsgPressKey, "dr\x81" "cken"},                  // ü
      {kFrench, MsgInstallComplete, " Installation termin\x82" "e"},  // é
      {kGerman, MsgOpt2Desc1, "zus\x84" "tzliche"},             // ä
      {kFrench, MsgOpt1Desc2, "jouer \x85 Quorvane"},           // à
      {kFrench, MsgSameDirHint, "\x88" "tre identiques."},      // ê
      {kDutch, MsgInstallComplete, "be\x89" "indigd"},          // ë
      {kFrench, MsgOpt3Desc1, "probl\x8A" "mes"},               // è
      {kDutch, MsgInstallPrompt, "ge\x8B" "nstalleerd"},        // ï
      {kGerman, MsgOpt2Desc3, "n\x94" "tigen \x8E" "nderungen"},  // ö, Ä
      {kGerman, MsgV86Line1, "ben\x94" "tigt"},                 // ö
      {kDutch, MsgOpt2Desc1, "laden v\xA2\xA2r"},               // ó
      {kGerman, MsgV86Line2, "da\xE1 die"},                     // ß
      {kFrench, MsgOpt3Desc2, "l'\x82" "tape n\xF8" "2 ce"},    // é, °
      {kFrench, MsgOptionsNeedInstall, "n\xF8" "1 et n\xF8" "3"},  // °
  };
  for (const Word& w : words)
    EXPECT_NE(At(w.lang, w.slot).find(w.bytes), std::string::npos)
        << "slot " << w.slot << " language " << w.lang;

  const std::set<uint8_t> letters = {0x81, 0x82, 0x84, 0x85, 0x88, 0x89, 0x8A,
                                     0x8B, 0x8E, 0x94, 0xA2, 0xE1, 0xF8};
  for (const SlotLengths& s : kLengths)
    for (int lang = 1; lang <= kLanguages; ++lang)
      for (char c : At(lang, s.slot)) {
        auto b = static_cast<uint8_t>(c);
        EXPECT_TRUE(b >= 0x20 && (b < 0x7F || letters.count(b)))
            << "byte " << int{b} << " in slot " << s.slot << " language " << lang;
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
