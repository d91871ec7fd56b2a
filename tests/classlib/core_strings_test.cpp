// String lists, 8-bit and wide: sorting and finding, text and values, files, the hooks a
// derived list overrides.
#include "core_fixture.h"

#include "classlib/Classes.h"

namespace {

TEST(CoreStringList, TextLinesAndValues) {
  TStringList list;
  // CRLF, LF and a lone CR each end a line. The last line needs no ending, and the empty line
  // between two CRLFs counts, giving 6 lines.
  list.SetText("one\r\ntwo\nthree\rfour\r\n\r\nlast");
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list[2], "three");
  EXPECT_EQ(list[4], "");
  // Text rebuilds the lines with CRLF after every line, including the last.
  EXPECT_EQ(list.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n\r\nlast\r\n");
  list.Clear();
  list.Add("Name=Value");
  list.Add("path=C:\\a=b");
  EXPECT_EQ(list.Values("NAME"), "Value"); // names compare without case
  // The value is everything after the first '=', so the second '=' stays in it.
  EXPECT_EQ(list.Values("path"), "C:\\a=b");
  EXPECT_EQ(list.Values("none"), "");
  EXPECT_EQ(list.Names(1), "path");
  list.SetValue("name", "Other");
  EXPECT_EQ(list[0], "name=Other");
  // Setting an empty value deletes the entry, which leaves only the first line.
  list.SetValue("path", "");
  EXPECT_EQ(list.Count(), 1);
  // A name that is not present is appended as a new name=value line.
  list.SetValue("new", "1");
  EXPECT_EQ(list[1], "new=1");
  list.Add("with space");
  list.Add("q\"uote");
  // Items containing a space or a quote are quoted, and a quote inside an item is doubled.
  EXPECT_EQ(list.CommaText(), "name=Other,new=1,\"with space\",\"q\"\"uote\"");
  EXPECT_THROW(list.Strings(9), EStringListError);
  EXPECT_THROW(list.Delete(-1), EStringListError);
  try {
    list.Strings(4);
  } catch (const EStringListError& e) {
    // The message carries the offending index.
    EXPECT_EQ(e.Message, "List index out of bounds (4)");
  }
}

TEST(CoreStringList, SortedFindAndDuplicates) {
  TStringList list;
  for (const char* s : {"pear", "Apple", "banana", "apple", "Cherry"})
    list.Add(s);
  // An unsorted IndexOf scans in order. "Apple" at 1 matches before "apple" at 3 when case is
  // ignored.
  EXPECT_EQ(list.IndexOf("APPLE"), 1); // first without regard to case
  list.CaseSensitive = true;
  EXPECT_EQ(list.IndexOf("APPLE"), -1);
  EXPECT_EQ(list.IndexOf("apple"), 3);
  list.CaseSensitive = false;
  list.SetSorted(true);
  ASSERT_EQ(list.Count(), 5);
  // With case ignored, "Apple" and "apple" sort equal and may land at 0 and 1 in either order.
  // Checking only "pple" avoids depending on which one comes first.
  EXPECT_EQ(list[0].substr(1), "pple");
  EXPECT_EQ(list[2], "banana");
  EXPECT_EQ(list[4], "pear");
  int index = -1;
  EXPECT_TRUE(list.Find("BANANA", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Find("blueberry", index));
  // When Find fails, it still sets index to the insertion point, here after banana at 2.
  EXPECT_EQ(index, 3); // where it belongs
  // Under the default duplicate rule, Add returns the index of the equal entry already present and
  // adds nothing.
  EXPECT_EQ(list.Add("Banana"), 2); // dupIgnore: the one present
  EXPECT_EQ(list.Count(), 5);
  list.Duplicates = dupError;
  EXPECT_THROW(list.Add("PEAR"), EStringListError);
  list.Duplicates = dupAccept;
  list.Add("PEAR");
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Add("aardvark"), 0);
  // Insert at a chosen index is refused on a sorted list.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
}

TEST(CoreStringList, ObjectsAssignAndCustomSort) {
  TObject a, b;
  TStringList list;
  list.AddObject("b", &b);
  list.AddObject("a", &a);
  list.Add("c");
  EXPECT_EQ(list.Objects(1), &a);
  EXPECT_EQ(list.IndexOfObject(&b), 0);
  list.Exchange(0, 1);
  EXPECT_EQ(list[0], "a");
  EXPECT_EQ(list.Objects(0), &a);
  // Descending by the custom order, objects travelling with their strings.
  list.CustomSort([](const TStringListOf<AnsiString, TStrings>& l, int x, int y) { return -CompareStr(l[x], l[y]); });
  EXPECT_EQ(list[0], "c");
  EXPECT_EQ(list.Objects(2), &a);
  TStringList copy;
  copy.Assign(list);
  EXPECT_EQ(copy.Text(), list.Text());
  // Assign copies the object pointers along with the strings.
  EXPECT_EQ(copy.Objects(1), &b);
  TComponent component(nullptr);
  // Assigning from a component that is not a string list throws EConvertError.
  EXPECT_THROW(copy.Assign(component), EConvertError);
}

// A list that counts the calls of the operations a derived list overrides.
class CountingList : public TWideStringList {
public:
  int adds = 0, deletes = 0, clears = 0;
  int Add(const WideString& s) override {
    ++adds;
    return TWideStringList::Add(s);
  }
  void Delete(int i) override {
    ++deletes;
    TWideStringList::Delete(i);
  }
  void Clear() override {
    ++clears;
    TWideStringList::Clear();
  }
};

// SetText clears once and then adds each line through the virtual Add, so both counters prove that
// the shared code calls the overrides.
TEST(CoreWideStringList, OverridesAreCalledByTheSharedOperations) {
  CountingList list;
  list.SetText(u"\u00C9t\u00E9\r\nb\r\n");
  EXPECT_EQ(list.clears, 1);
  EXPECT_EQ(list.adds, 2);
  list.SetValue(u"b", u"");
  // An empty value deletes only an entry written as name=, so the bare line "b" is left alone.
  EXPECT_EQ(list.deletes, 0); // "b" has no "=": not a name
  list.Add(u"k=v");
  // "K" matches "k=v" because names ignore case, and the deletion runs through the overridden
  // Delete.
  list.SetValue(u"K", u"");
  EXPECT_EQ(list.deletes, 1);
  EXPECT_EQ(list.IndexOf(u"\u00E9T\u00C9"), 0); // case ignored beyond ASCII
  TStringsOf<WideString>& base = list;
  // Adding through a base reference still reaches the override. That makes 2 adds from SetText, 1
  // for "k=v" and this one, 4 in total.
  base.Add(u"via base");
  EXPECT_EQ(list.adds, 4);
}

class CoreStringFiles : public CoreTest {};

TEST_F(CoreStringFiles, LoadAndSave) {
  TStringList ansi;
  ansi.Add("caf\xE9");
  ansi.Add("");
  ansi.Add("end");
  ansi.SaveToFile(Path("a.txt"));
  TMemoryStream raw;
  raw.LoadFromFile(Path("a.txt"));
  // The raw bytes show CRLF after every line, including the last, and no byte-order mark in front.
  EXPECT_EQ(AnsiString(static_cast<const char*>(raw.Memory()), std::size_t(raw.Size())), "caf\xE9\r\n\r\nend\r\n");
  TStringList back;
  back.LoadFromFile(Path("a.txt"));
  EXPECT_EQ(back.Text(), ansi.Text());

  TWideStringList wide;
  wide.Add(u"\u65E5\u672C");
  wide.Add(u"caf\u00E9");
  wide.SaveToFile(AnsiToWide(Path("w.txt")));
  TWideStringList wideBack;
  wideBack.LoadFromFile(AnsiToWide(Path("w.txt")));
  // Only the round trip is checked here, not how the wide text is encoded on disk.
  EXPECT_EQ(wideBack.Text(), wide.Text());
  // Without a byte-order mark a file is ANSI text; with the UTF-8 mark, UTF-8.
  wideBack.LoadFromFile(AnsiToWide(Path("a.txt")));
  EXPECT_EQ(wideBack[0], u"caf\u00E9");
  TStringList utf8;
  // The 8-bit list writes the three mark bytes as plain content, so the file begins with the UTF-8
  // mark.
  utf8.Add("\xEF\xBB\xBF" "caf\xC3\xA9");
  utf8.SaveToFile(Path("u.txt"));
  wideBack.LoadFromFile(AnsiToWide(Path("u.txt")));
  EXPECT_EQ(wideBack[0], u"caf\u00E9");
  // A list's LoadFromFile reports a missing file with the same EFOpenError as the streams do.
  EXPECT_THROW(back.LoadFromFile(Path("none.txt")), EFOpenError);
}

} // namespace
