// TForm3, the "Driver Management" window: lists the user drivers of the catalogue by make and
// model, recatalogues one (new make, model and description) and deletes one with its driver
// file, after the confirmation box and only while no registered original uses it.
#pragma once

#include "catalogue/fmmsg.h"
#include "classlib/ComCtrls.h"
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"

class CDbConnection;

class TForm3 : public TForm {
public:
  // Builds the window from its form resource with the two list images; ProductPath stays
  // empty until InitForm.
  explicit TForm3(TComponent* Owner);

  // The list panel.
  TPanel* PNL_DRV_UTENTE = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label1 = nullptr;
  TComboBox* MarcaCB = nullptr;
  TLabel* Label2 = nullptr;
  TComboBox* ModelloCB = nullptr;
  TButton* Button4 = nullptr;
  TMemo* Memo_DRV = nullptr;
  TListView* DrvList = nullptr;
  TButton* Button1 = nullptr;
  TButton* BTN_RIC = nullptr;
  TButton* BTN_DEL = nullptr;
  TPanel* PNL_WAIT_DRV = nullptr;
  // The recatalogue panel.
  TPanel* PNL_DRV_CAT = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* Driver = nullptr;
  TEdit* TE_DRV_NAME = nullptr;
  TLabel* Label7 = nullptr;
  TMemo* Drv_desc = nullptr;
  TMemo* Memo_Help = nullptr;
  TLabel* Label5 = nullptr;
  TComboBox* NewMarcaCB = nullptr;
  TLabel* Label6 = nullptr;
  TComboBox* NewModelloCB = nullptr;
  TButton* BTN_UPD_DRV = nullptr;
  TButton* BTN_DEL_DRV = nullptr;
  TButton* Button6 = nullptr;
  // Image 0: the driver file is missing or not downloaded; 1: it is there.
  TImageList* ImageList1 = nullptr;

  // The product folder with its trailing backslash; every path is built on it.
  AnsiString ProductPath;
  // The confirmation box of the deletions, made by InitForm, freed by FormDestroy.
  TMsgFm* ConfirmForm = nullptr;

  // The set-up before the window is shown: keeps the product folder, writes the help lines,
  // fills the make boxes and makes the confirmation box. A catalogue that cannot be read
  // raises CDbException (the window is then not fit to be shown).
  void InitForm(const AnsiString& productPath);
  // MarcaCB: "<Seleziona>" and the makes of the user drivers; ModelloCB: "<Seleziona>".
  void FillUserBrands();
  // NewMarcaCB: "<Seleziona>" and the makes of every driver; NewModelloCB: "<Seleziona>".
  void FillAllBrands();
  // NewModelloCB enabled, with "<Seleziona>" and the models of every driver of the make that
  // NewMarcaCB shows.
  void FillNewModels();

  // Handlers bound by the form resource.
  void FormDestroy(TObject* Sender);
  void MarcaCBChange(TObject* Sender);
  void NewMarcaCBChange(TObject* Sender);
  void NewModelloCBChange(TObject* Sender);
  void Button4Click(TObject* Sender);
  void DrvListSelectItem(TObject* Sender, TListItem* Item, bool Selected);
  void BTN_RICClick(TObject* Sender);
  void BTN_UPD_DRVClick(TObject* Sender);
  void Button6Click(TObject* Sender);
  void BTN_DELClick(TObject* Sender);
  void BTN_DEL_DRVClick(TObject* Sender);

private:
  void BindControls();
  void BindHandlers();
  AnsiString DatabaseFile() const;
  AnsiString DriverFolder() const;
  void OpenCatalogue(CDbConnection& db) const;
  // Fills the make box by the query and leaves the model box with "<Seleziona>" alone.
  void FillMakeAndModelBoxes(TComboBox* makes, TComboBox* models, const char* makesSql);
  void SearchUserDrivers();
  TListItem* SelectedDriverRow() const;
  void ShowListPanel();
  void ShowRecataloguePanel();
  bool ConfirmDeletion();
  bool DeleteSelectedDriver();
  // Deletes the user driver's row unless an original uses it (string 1044) or the delete
  // fails or finds no user driver of that name (string 1045); answers whether the row went.
  bool DeleteUserDriverRow(const AnsiString& name);
};
