// The modified-file and file-management panels of the Database Management window, for their
// tests: the window opened on the demo drive, rows picked as the user picks them, the
// messages shown since the last look, and what the drive and the catalogue hold afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/catalogue/DbformFixture.h"

namespace dbform_test {

inline std::vector<std::uint8_t> ReadHost(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PanelsTest : public DbformTest {
protected:
  // A memo's text as it shows it: its lines joined by CR LF.
  static std::string MemoText(const TMemo* memo) {
    std::string text;
    for (int i = 0; i < memo->Lines->Count(); ++i)
      text += (i ? "\r\n" : "") + memo->Lines->Strings(i);
    return text;
  }

  void SetUp() override {
    DbformTest::SetUp();
    form_ = OpenWindow();
  }

  // A case of a table starts again from a fresh drive and a new window.
  void Restart() {
    CloseCatalogue();
    platform::sim::ClearFaults();
    platform::sim::ClearFreeSpaceLimit('K');
    std::filesystem::remove_all(DriveFolder() / "QEL_Korvella");
    std::filesystem::remove_all(DriveFolder() / "Samples");
    std::filesystem::remove_all(DriveFolder() / "out");
    fixture::MakeDemoDrive(DriveFolder());
    user_.Clear();
    seen_ = 0;
    form_ = OpenWindow();
  }

  std::filesystem::path Product(const std::string& relative) const { return ProductFolder() / relative; }
  std::filesystem::path Sample(int i) const { return DriveFolder() / "Samples" / fixture::Samples()[i].fileName; }
  // A file of these bytes at the root of drive K:, answered by its Windows path.
  std::string PutFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    fixture::WriteFile(DriveFolder() / name, bytes);
    return "K:\\" + name;
  }

  int Scalar(const std::string& sql) { return Catalogue().queryScalar(sql.c_str()); }
  void Execute(const std::string& sql) { Catalogue().execute(sql.c_str()); }

  // The texts of the message boxes shown since the last call.
  std::vector<std::string> TakeMessages() {
    const std::vector<std::string> all = Messages();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  // Whether a save dialog was shown; the name it proposed.
  bool SaveDialogShown(std::string* proposed = nullptr) const {
    bool shown = false;
    for (const auto& s : Shown())
      if (s.kind == Interaction::Kind::SaveDialog) {
        shown = true;
        if (proposed)
          *proposed = s.text;
      }
    return shown;
  }

  // Selects the row of that name as the user does.
  void SelectRow(TListView* list, const std::string& name) {
    for (int i = 0; i < list->Items->Count(); ++i)
      if (list->Items->Item(i)->Caption == name) {
        list->UserSelect(i);
        return;
      }
    ADD_FAILURE() << "no row \"" << name << "\" in " << list->Name();
  }

  // PNL_MOD with the file chosen, the make typed and the originals listed.
  void SearchOriginalsFor(const std::string& windowsFile, const char* make = "FIAT") {
    form_->BTN_DB_MOD->Click();
    ChooseFile(windowsFile);
    form_->Button2->Click();
    form_->MarcaORI->UserSetText(make);
    form_->BTN_Ori_search->Click();
  }

  TForm2* form_ = nullptr;

private:
  std::size_t seen_ = 0;
};

} // namespace dbform_test
