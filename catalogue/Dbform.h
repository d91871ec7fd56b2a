// TForm2, the Database Management window: the catalogue's originals and modified files.
// One class over six work panels; its behaviour lives in one file per panel: the shell
// (construction, set-up, panel switching, make boxes, shared list sorting) in Dbform.cpp,
// then Dbform_OriSearch.cpp (Pnl_ORI1), Dbform_OriRegister.cpp (Pnl_ORI2),
// Dbform_ModSearch.cpp (PNL_MOD), Dbform_ModRegister.cpp (PNL_MOD2), Dbform_Originals.cpp
// (PNL_MNG_DB) and Dbform_Modified.cpp (PNL_MNG_DB_MOD).
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/ComCtrls.h"
#include "classlib/Dialogs.h"
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"

class CDbConnection;
class CDbParams;
class CDbQuery;
class CTavroZip;

class TForm2 : public TForm {
public:
  // Builds the window from its form resource (owner null: the caller frees it) and fills
  // the list images; no database work yet (see InitForm).
  explicit TForm2(TComponent* Owner);
  ~TForm2() override;

  // Top bar.
  TPanel* PNL_db_Btn = nullptr;
  TButton* BTN_DB_ORI = nullptr;
  TButton* BTN_DB_MOD = nullptr;
  TButton* BTN_DB_EXPORT = nullptr;
  TButton* BTN_DB_CLOSE = nullptr;
  // Choosing an original and identifying its driver.
  TPanel* Pnl_ORI1 = nullptr;
  TLabel* Label1 = nullptr;
  TEdit* TB_ORI_FILE = nullptr;
  TButton* BTN_DB_openori = nullptr;
  TCheckBox* CBIgnoreMD5 = nullptr;
  TMemo* HelpORI = nullptr;
  TLabel* Label2 = nullptr;
  TComboBox* MarcaCB = nullptr;
  TLabel* Label3 = nullptr;
  TComboBox* ModelloCB = nullptr;
  TButton* BTN_Drv_Search = nullptr;
  TButton* BTN_Break = nullptr;
  TListView* DrvList = nullptr;
  TButton* BTN_Reg_ori = nullptr;
  TButton* Button1 = nullptr;
  TPanel* Pnl_searching = nullptr;
  // Completing the registration of an original.
  TPanel* Pnl_ORI2 = nullptr;
  TLabel* Label4 = nullptr;
  TEdit* T_ORI_FILE_2 = nullptr;
  TLabel* Label5 = nullptr;
  TEdit* T_DRIVER = nullptr;
  TLabel* Label6 = nullptr;
  TMemo* T_DESC = nullptr;
  TMemo* Memo_ori_2 = nullptr;
  TButton* BTN_ORI_REG = nullptr;
  TButton* BTN_CANCEL_ORI = nullptr;
  TPanel* PNL_REG_ORI = nullptr;
  // Choosing a modified file and its original.
  TPanel* PNL_MOD = nullptr;
  TLabel* Label7 = nullptr;
  TEdit* TB_MOD_FILE = nullptr;
  TButton* Button2 = nullptr;
  TMemo* HelpMOD = nullptr;
  TLabel* Label8 = nullptr;
  TComboBox* MarcaORI = nullptr;
  TLabel* Label9 = nullptr;
  TComboBox* ModelloORI = nullptr;
  TButton* BTN_Ori_search = nullptr;
  TButton* BTN_Stop = nullptr;
  TListView* OriList = nullptr;
  TButton* BTN_Reg_mod = nullptr;
  TButton* BTN_ANNULLA = nullptr;
  TPanel* PNL_search_ori = nullptr;
  // Completing the registration of a modified file.
  TPanel* PNL_MOD2 = nullptr;
  TLabel* Label10 = nullptr;
  TLabel* Label11 = nullptr;
  TEdit* TE_Mod_Name = nullptr;
  TLabel* Label12 = nullptr;
  TEdit* TE_OriName = nullptr;
  TLabel* Label13 = nullptr;
  TMemo* Memo_MOD = nullptr;
  TMemo* WarnMod = nullptr;
  TButton* BTN_DBMOD = nullptr;
  TButton* Button4 = nullptr;
  TPanel* PNL_MOD_WARN = nullptr;
  // The originals: list, export, delete.
  TPanel* PNL_MNG_DB = nullptr;
  TLabel* Label14 = nullptr;
  TLabel* Label15 = nullptr;
  TComboBox* MarcaDB = nullptr;
  TLabel* Label16 = nullptr;
  TComboBox* ModelloDB = nullptr;
  TButton* BTN_db_search = nullptr;
  TListView* DBListORI = nullptr;
  TLabel* Label17 = nullptr;
  TMemo* MemoDesc = nullptr;
  TButton* BTN_Export = nullptr;
  TButton* BTN_Show_Mod = nullptr;
  TButton* Btn_Del_Ori = nullptr;
  TButton* BTN_Close = nullptr;
  TPanel* PNL_Search_DB = nullptr;
  // The modified files of one original.
  TPanel* PNL_MNG_DB_MOD = nullptr;
  TLabel* Label18 = nullptr;
  TLabel* Label19 = nullptr;
  TEdit* TE_DB_MNG_MOD = nullptr;
  TLabel* Label20 = nullptr;
  TEdit* TE_DB_MNG_ORI = nullptr;
  TLabel* Label21 = nullptr;
  TEdit* TE_DB_MNG_LASTMOD = nullptr;
  TMemo* Memo_Desc_ori_Db = nullptr;
  TListView* MOD_LIST = nullptr;
  TButton* BTN_DB_MOD_EXP = nullptr;
  TButton* BTN_DEL_MOD = nullptr;
  TButton* Button6 = nullptr;
  // Images of the list rows (0: missing, 1: present) and the file dialogs.
  TImageList* ImageList1 = nullptr;
  TOpenDialog* DB_OD = nullptr;
  TSaveDialog* SD_DB = nullptr;

  // Size of DescLine: the longest description line read is one byte less.
  static constexpr std::size_t DescLineSize = 1048576;

  // The product folder with its trailing backslash; every catalogue path is built on it.
  AnsiString ProductPath;
  // MD5 text (32 upper-case hexadecimal digits) of the whole chosen original / modified file.
  AnsiString OriMd5;
  AnsiString ModMd5;
  // ID_ORI of the original picked in a list of originals; ID_MOD of the row picked in MOD_LIST.
  AnsiString CurIdOri;
  AnsiString CurIdMod;
  // Set by the stop buttons; cleared when a search loop starts, which it ends.
  bool StopSearch = false;
  // Column and direction of the last sort of any of the four lists; -1 right after a driver search.
  std::int32_t SortColumn = 0;
  bool SortDescending = false;
  // The description line read from the older product's files.
  std::vector<char> DescLine = std::vector<char>(DescLineSize);
  // The archive facade of the store or export step running; created and freed within one handler.
  CTavroZip* StoreZip = nullptr;

  // The set-up before the window is shown: keeps the product folder, fills the make boxes and
  // the help memos. A database failure propagates (the window is then not to be shown).
  void InitForm(const AnsiString& productPath);
  void FillDriverBrands();
  void FillOriBrands();
  void HidePanels();
  void ResetOriSearchPanel();
  void ResetModSearchPanel();
  void ResetOriManagerPanel();

  // Whether ORI (kind 0) or MOD (kind 1) holds a row with this whole-file MD5 text.
  bool IsFileRegistered(const AnsiString& md5, int kind);
  // Lists in DrvList the drivers whose identification window fits the content or, in
  // manual mode, the drivers of the chosen make and model.
  void SearchDrivers(TMemoryStream* content);

  // The older product's note on a file name ("" when none) and its description line.
  AnsiString ReadLegacyNote(const AnsiString& fileName);
  AnsiString ReadLegacyDescription(const AnsiString& fileName);
  // Download requests neither served nor failed, of every driver.
  int CountPendingDownloads();
  // Books a download of the driver selected in DrvList unless one is pending for it.
  void BookDriverDownload();

  // Top bar.
  void BTN_DB_ORIClick(TObject* Sender);
  void BTN_DB_MODClick(TObject* Sender);
  void BTN_DB_EXPORTClick(TObject* Sender);
  // The four lists' shared sorting.
  void DrvListColumnClick(TObject* Sender, TListColumn* Column);
  void DrvListCompare(TObject* Sender, TListItem* Item1, TListItem* Item2, int Data, int& Compare);
  // Pnl_ORI1.
  void MarcaCBChange(TObject* Sender);
  void Button1Click(TObject* Sender);
  void BTN_DB_openoriClick(TObject* Sender);
  void BTN_Drv_SearchClick(TObject* Sender);
  void CBIgnoreMD5Click(TObject* Sender);
  void BTN_BreakClick(TObject* Sender);
  void DrvListSelectItem(TObject* Sender, TListItem* Item, bool Selected);
  void BTN_Reg_oriClick(TObject* Sender);
  // Pnl_ORI2.
  void BTN_ORI_REGClick(TObject* Sender);
  void BTN_CANCEL_ORIClick(TObject* Sender);
  // PNL_MOD.
  void Button2Click(TObject* Sender);
  void MarcaORIChange(TObject* Sender);
  void BTN_Ori_searchClick(TObject* Sender);
  void BTN_StopClick(TObject* Sender);
  void OriListSelectItem(TObject* Sender, TListItem* Item, bool Selected);
  void BTN_Reg_modClick(TObject* Sender);
  void BTN_ANNULLAClick(TObject* Sender);
  // PNL_MOD2.
  void BTN_DBMODClick(TObject* Sender);
  void Button4Click(TObject* Sender);
  // PNL_MNG_DB.
  void MarcaDBChange(TObject* Sender);
  void BTN_db_searchClick(TObject* Sender);
  void OriDBListSelectItem(TObject* Sender, TListItem* Item, bool Selected);
  void BTN_ExportClick(TObject* Sender);
  void BTN_Show_ModClick(TObject* Sender);
  void Btn_Del_OriClick(TObject* Sender);
  void BTN_CloseClick(TObject* Sender);
  // PNL_MNG_DB_MOD.
  void MOD_LISTSelectItem2(TObject* Sender, TListItem* Item, bool Selected);
  void BTN_DB_MOD_EXPClick(TObject* Sender);
  void BTN_DEL_MODClick(TObject* Sender);
  void Button6Click(TObject* Sender);

protected:
  // Helpers the panels share (Dbform.cpp).

  // Opens a connection to the catalogue "Database\qel.db" of the product folder.
  void OpenCatalogue(CDbConnection& db) const;
  // ProductPath followed by a relative path.
  AnsiString ProductFile(const AnsiString& relative) const;
  // Empties a combo box, gives it string 1011 "<Seleziona>" alone and selects it.
  static void ResetToSelect(TComboBox* box);
  // The whole content of a file (the class library's report when it cannot be opened).
  static void LoadWholeFile(const AnsiString& fileName, TMemoryStream& content);

  // Writes the stored ECU file: a one-entry archive at destination whose entry bears the
  // destination's own file name and holds the source file's bytes. On any failure of the
  // archive facade answers false with its failure text and leaves no destination behind.
  bool StoreEcuFile(const AnsiString& source, const AnsiString& destination, AnsiString& failureText);
  // Removes a stored file written by this attempt (the insert of its row failed).
  static void RemoveStoredFile(const AnsiString& destination);
  // String 1025, followed by a blank and the archive's failure text when there is one.
  static AnsiString TransferErrorText(const AnsiString& failureText);
  // Runs one insert as a guarded write between "begin transaction;" and "commit transaction;".
  // When a statement fails (a database error, or the class library's exception while its
  // values are taken), rolls back and answers false; a commit refused (the file locked by
  // another program) leaves no row either.
  static bool InsertInTransaction(CDbConnection& db, const char* sql, const CDbParams& values);

  // Helpers of the modified-file and file-management panels (Dbform_ModSearch.cpp,
  // Dbform_ModRegister.cpp, Dbform_Originals.cpp, Dbform_Modified.cpp).

  // What older ORI and MOD rows hold in PATH instead of the registered file's name.
  static constexpr const char* kOriginalFolderMarker = "DataBase\\Original\\";
  static constexpr const char* kModifiedFolderMarker = "DataBase\\Modified\\";
  // A row's name as the lists, the detail fields and the proposed export name show it: its
  // PATH, or the stored file's name when PATH is the folder marker.
  static AnsiString ShownName(const AnsiString& path, const char* marker, const AnsiString& storedName);
  // The driver file: "Database\DRK\" in the product folder, the name, ".DRU" for a user
  // driver, else ".DRK".
  AnsiString DriverFile(const AnsiString& name, bool userDriver) const;
  // The make change of MarcaORI and MarcaDB: the model box gets the models of the make's
  // drivers that have registered originals; it and the search button are enabled while the
  // make box is not at its first entry (a typed make included).
  void FillOriModels(TComboBox* make, TComboBox* model, TButton* search);
  // Disables the buttons that act on the selected row of OriList, DBListORI or MOD_LIST.
  void DisableRowButtons(TListView* list);
  // The list of originals of the make and model chosen, into OriList or DBListORI: one row
  // per original while StopSearch stays clear, else the placeholder row (string 1032).
  void ListOriginals(TListView* list, TPanel* busy, TComboBox* make, TComboBox* model);
  void AddOriginalRow(TListView* list, CDbQuery& row);
  // Shows PNL_MNG_DB_MOD filled for CurIdOri (string 1038 when the original is gone).
  void ShowModifiedFiles();
  void AddModifiedRow(CDbQuery& row);
  // The number of MOD rows of CurIdOri.
  int CountModified(CDbConnection& db);
  // Deletes a stored file that exists; answers its name when it could not be deleted.
  static AnsiString DeleteStoredFile(const AnsiString& storedFile);
  // String 1039, or string 1053 naming the stored file that stays.
  static void ShowRemoved(const AnsiString& keptFile);
  // Exports a stored ECU file to the file the user chooses in SD_DB (proposedName offered):
  // the entry entryName of an archive, or the bytes of a file that does not begin with "PK".
  // An entry that cannot be extracted or a failed write shows string 1025 with the reason;
  // then nothing is written, nor is anything left of a file begun.
  void ExportStoredFile(const AnsiString& storedFile, const AnsiString& entryName, const AnsiString& proposedName);
  bool ExtractStoredEntry(const AnsiString& storedFile, const AnsiString& entryName, TMemoryStream& content,
                          AnsiString& failureText);
  static bool WriteExport(TMemoryStream& content, const AnsiString& fileName, AnsiString& failureText);

private:
  void BindControls();
  void BindHandlers();
  void FillHelpMemos();
};
