// Fitting a message box's text to the screen: long words broken onto lines, very long ones
// shortened in the middle, everything else left as it is. Widths here are one pixel per
// character, three for "W", so that a line's width is easy to count.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "classlib/gui/TextFit.h"
#include "tests/fixture/Commands.h"

namespace {

using fixture::Lines;

int Width(unsigned char c) { return c == 'W' ? 3 : 1; }

AnsiString Fit(const AnsiString& text, int maxWidth, int maxLines) {
  return textfit::BreakLongWords(text, maxWidth, maxLines, Width);
}

// The runs between blanks and line breaks: the box itself wraps its lines at the blanks.
std::vector<std::string> Runs(const std::string& text) {
  std::vector<std::string> runs;
  std::istringstream in(text);
  for (std::string run; in >> run;)
    runs.push_back(run);
  return runs;
}

int WidthOf(const std::string& s) {
  int width = 0;
  for (char c : s)
    width += Width(static_cast<unsigned char>(c));
  return width;
}

std::string WithoutLineBreaks(std::string s) {
  std::erase(s, '\n');
  return s;
}

TEST(TextFit, TextsThatFitComeBackUnchanged) {
  for (const char* text : {"", "Backup Completato.", "Backup non riuscito.\nError Adding File: a b c d e f g h i j k",
                           "  blanks  and\ttabs\r\n", "C:\\short\\path.txt"})
    EXPECT_EQ(Fit(text, 20, 4), text);
}

// Each row: the text, the width, and the lines wanted.
TEST(TextFit, LongWordsAreBrokenAfterASeparatorOrWhereTheWidthRunsOut) {
  struct Row {
    const char* text;
    int maxWidth;
    std::vector<std::string> lines;
  } rows[] = {
      {"C:\\Backups\\20260307_Korvella.kbk", 12, {"C:\\Backups\\", "20260307_Kor", "vella.kbk"}},
      {"see K:\\QEL_Korvella\\Database\\qel.db now", 20, {"see K:\\QEL_Korvella\\", "Database\\qel.db now"}},
      {"abcdefghijklmnopqrstuvwxyz", 10, {"abcdefghij", "klmnopqrst", "uvwxyz"}},
      // A separator early in the line would waste most of it: the line is filled instead.
      {"a\\bcdefghijklmnop", 10, {"a\\bcdefghi", "jklmnop"}},
      {"x/y/zzzzz/wwww", 8, {"x/y/", "zzzzz/", "wwww"}},
      {"WWWWWW", 7, {"WW", "WW", "WW"}},
      // A character wider than a line stands on a line of its own.
      {"WW", 2, {"W", "W"}},
  };
  for (const Row& r : rows) {
    const std::string fitted = Fit(r.text, r.maxWidth, 10);
    EXPECT_EQ(Lines(fitted), r.lines) << r.text;
    EXPECT_EQ(WithoutLineBreaks(fitted), WithoutLineBreaks(Fit(r.text, 1000, 10))) << r.text;
  }
}

// A path of 300 characters in a box 80 pixels wide: broken after its folders onto a few lines,
// nothing lost.
TEST(TextFit, APathOfThreeHundredCharactersKeepsEveryCharacter) {
  std::string path = "C:\\";
  for (int i = 0; path.size() < 300; ++i)
    path += "folder" + std::to_string(i) + "\\";
  path += "qel.db";
  const std::string text = "Backup non riuscito.\nCannot open file \"" + path + "\". Native error: 00033";
  const std::string fitted = Fit(text, 80, 4);
  for (const std::string& run : Runs(fitted)) {
    EXPECT_LE(WidthOf(run), 80) << run;
    const bool holdsPath = run.find('\\') != std::string::npos;
    EXPECT_TRUE(!holdsPath || run.back() == '\\' || run.find("qel.db") != std::string::npos)
        << "not broken after a folder: " << run;
  }
  EXPECT_EQ(WithoutLineBreaks(fitted), WithoutLineBreaks(text));
  const size_t pathLines = Lines(fitted).size() - 1;
  EXPECT_GE(pathLines, 4u) << fitted;
  EXPECT_LE(pathLines, 5u) << fitted;
}

// A word longer than the lines allowed loses its middle to "...", keeping its beginning and the
// file's name; a name that is itself too long keeps its beginning and end.
TEST(TextFit, AWordTooLongForItsLinesIsShortenedInTheMiddle) {
  const std::string folders = "K:\\" + std::string(500, 'd') + "\\";
  struct Row {
    std::string word;
    std::string begins;
    std::string ends;
  } rows[] = {
      {folders + "qel.db", "K:\\ddd", "...\\qel.db"},
      {folders + std::string(400, 'n') + ".txt", "K:\\ddd", "nnn.txt"},
      {std::string(300, 'a') + std::string(300, 'z'), "aaa", "zzz"},
  };
  for (const Row& r : rows) {
    const std::string fitted = Fit("at " + r.word + " end", 50, 3);
    EXPECT_LE(Lines(fitted).size(), 3u) << fitted;
    for (const std::string& run : Runs(fitted))
      EXPECT_LE(WidthOf(run), 50) << run;
    const std::string word = WithoutLineBreaks(fitted).substr(3, WithoutLineBreaks(fitted).size() - 7);
    EXPECT_EQ(word.rfind(r.begins, 0), 0u) << word;
    EXPECT_NE(word.find("..."), std::string::npos) << word;
    EXPECT_EQ(word.substr(word.size() - r.ends.size()), r.ends) << word;
    EXPECT_EQ(fitted.substr(fitted.size() - 4), " end");
  }
}

} // namespace
