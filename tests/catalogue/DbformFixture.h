// The Database Management window on the headless backend over the demo product drive: drive
// K: (removable, labelled KORVELLA) holds the catalogue fixture and its sample files; the
// window is built and set up for the product folder "K:\QEL_Korvella\" as the console does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/Dbform.h"
#include "classlib/Interaction.h"
#include "classlib/StringTable.h"
#include "data/Database.h"
#include "platform/Simulation.h"
#include "tests/fixture/Catalogue.h"
#include "tests/fixture/TempDir.h"

namespace dbform_test {

constexpr const char* kProductPath = "K:\\QEL_Korvella\\";

// One list row as the user sees it.
struct Row {
  std::string name;
  std::vector<std::string> subItems;
  int image = -1;
  long long tag = 0;
  bool operator==(const Row&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Row& r) {
  os << "{'" << r.name << "'";
  for (const auto& s : r.subItems)
    os << ", '" << s << "'";
  return os << ", image " << r.image << ", tag " << r.tag << "}";
}

// A window that runs an action each time the window's pending messages are processed, from
// the first processing on: the search loops process them after every database row, so a
// test can click in the middle of a search.
class TickingForm : public TForm2 {
public:
  static constexpr unsigned kTick = WM_USER + 77;
  using TForm2::TForm2;

  // action(n) runs at the n-th processing (from 1) until it answers false.
  void OnEachProcessing(std::function<bool(int)> action) {
    action_ = std::move(action);
    count_ = 0;
    PostMessage(this, kTick, 0, 0);
  }

  void WndProc(TMessage& message) override {
    if (message.Msg != kTick)
      return TForm2::WndProc(message);
    if (action_ && action_(++count_))
      PostMessage(this, kTick, 0, 0);
  }

private:
  std::function<bool(int)> action_;
  int count_ = 0;
};

class DbformTest : public ::testing::Test {
protected:
  void SetUp() override {
    platform::sim::Reset();
    fixture::MakeDemoDrive(drive_.path());
    platform::sim::Drive k;
    k.letter = 'K';
    k.hostFolder = drive_.path().string();
    k.type = platform::DRIVE_REMOVABLE;
    k.label = "KORVELLA";
    platform::sim::AddDrive(k);
  }

  void TearDown() override {
    form_.reset();
    platform::sim::Reset();
  }

  // Changes to the catalogue before the window is built.
  CDbConnection& Catalogue() {
    if (!db_.isOpen())
      db_.open((ProductFolder() / "Database" / "qel.db").string());
    return db_;
  }
  void CloseCatalogue() { db_.close(); }

  // Builds the window and runs its set-up, as the console's "Gestione Database" does.
  template <typename Form = TForm2>
  Form* OpenWindow() {
    CloseCatalogue();
    auto form = std::make_unique<Form>(nullptr);
    Form* opened = form.get();
    form_ = std::move(form);
    form_->InitForm(kProductPath);
    return opened;
  }
  TForm2* Form() const { return form_.get(); }

  std::filesystem::path DriveFolder() const { return drive_.path(); }
  std::filesystem::path ProductFolder() const { return drive_.path() / "QEL_Korvella"; }
  // The Windows path of a sample file of the demo drive.
  static std::string SamplePath(int sample) {
    return std::string("K:\\Samples\\") + fixture::Samples().at(static_cast<size_t>(sample)).fileName;
  }

  // The user's answer to the next open dialog: that file, or Cancel.
  void ChooseFile(const std::string& windowsPath) { user_.PushOpen(windowsPath); }
  void CancelFileDialog() { user_.PushOpenCancel(); }

  std::vector<Interaction::Shown> Shown() const { return user_.History(); }
  // The texts of the message boxes shown so far.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& s : user_.History())
      if (s.kind == Interaction::Kind::MessageBox || s.kind == Interaction::Kind::MessageDlg)
        texts.push_back(s.text);
    return texts;
  }
  static std::string Str(int id) { return LoadStr(id); }

  static std::vector<std::string> Entries(const TComboBox* box) {
    return std::vector<std::string>(box->Items->List().begin(), box->Items->List().end());
  }
  static std::vector<Row> Rows(const TListView* list) {
    std::vector<Row> rows;
    for (int i = 0; i < list->Items->Count(); ++i) {
      const TListItem* item = list->Items->Item(i);
      rows.push_back({item->Caption, {item->SubItems.begin(), item->SubItems.end()}, item->ImageIndex,
                      static_cast<long long>(item->Data)});
    }
    return rows;
  }
  static std::vector<std::string> Names(const TListView* list) {
    std::vector<std::string> names;
    for (const Row& r : Rows(list))
      names.push_back(r.name);
    return names;
  }
  std::vector<std::string> VisiblePanels() const {
    std::vector<std::string> visible;
    for (TPanel* p : {form_->Pnl_ORI1, form_->Pnl_ORI2, form_->PNL_MOD, form_->PNL_MOD2, form_->PNL_MNG_DB,
                      form_->PNL_MNG_DB_MOD})
      if (p->Visible)
        visible.push_back(p->Name());
    return visible;
  }

  Interaction user_;

private:
  fixture::TempDir drive_{"dbform"};
  CDbConnection db_;
  std::unique_ptr<TForm2> form_;
};

} // namespace dbform_test
