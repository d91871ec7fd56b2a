// Times the catalogue windows' long lists with their real windows (Windows builds, run under
// Wine): the manual driver search of the Database Management window and its list of originals
// for one make, and the Driver Management list of every user driver, each as the user starts
// it, with the window shown and its messages processed after each row. Meant for the
// catalogue that search_bench makes (its folder serves as the product drive), through
// bench/search-window.sh.
// Usage: search_window PRODUCT_FOLDER ECU_FILE MAKE REPORT_FILE; writes one line per list to
// the report ("<list> rows=N seconds=S ms/row=M").
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>

#include "catalogue/Dbform.h"
#include "catalogue/Drv_mng.h"
#include "classlib/Forms.h"

namespace {

void Report(std::FILE* out, const char* list, TListView* rows, const std::function<void()>& fill) {
  Application->ProcessMessages();
  const auto start = std::chrono::steady_clock::now();
  fill();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Application->ProcessMessages();
  const int count = rows->Items->Count();
  std::fprintf(out, "%s rows=%d seconds=%.3f ms/row=%.3f\n", list, count, seconds,
               seconds * 1e3 / (count > 0 ? count : 1));
  std::fflush(out);
}

void TimeDatabaseWindow(std::FILE* out, const char* product, const char* ecuFile, const char* make) {
  TForm2 form(nullptr);
  form.InitForm(product);
  form.Show();
  form.BTN_DB_ORIClick(nullptr);
  form.CBIgnoreMD5->Checked = true;
  form.MarcaCB->ItemIndex = form.MarcaCB->Items->IndexOf(make);
  TMemoryStream content;
  content.LoadFromFile(AnsiString(ecuFile));
  Report(out, "manual-search", form.DrvList, [&] { form.SearchDrivers(&content); });

  form.BTN_DB_EXPORTClick(nullptr);
  form.MarcaDB->ItemIndex = form.MarcaDB->Items->IndexOf(make);
  Report(out, "originals", form.DBListORI, [&] { form.BTN_db_searchClick(nullptr); });
  form.Hide();
}

void TimeDriverWindow(std::FILE* out, const char* product) {
  TForm3 form(nullptr);
  form.InitForm(product);
  form.Show();
  Report(out, "user-drivers", form.DrvList, [&] { form.Button4Click(nullptr); });
  form.Hide();
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 5)
    return 2;
  std::FILE* out = std::fopen(argv[4], "w");
  if (!out)
    return 1;
  Application->Initialize();
  try {
    TimeDatabaseWindow(out, argv[1], argv[2], argv[3]);
    TimeDriverWindow(out, argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(out, "failed: %s\n", e.what());
  }
  std::fclose(out);
  return 0;
}
